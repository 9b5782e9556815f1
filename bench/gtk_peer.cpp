// The comparison client for Beamlet's start-up and scale-change figures: the same status screen
// written the ordinary way in GTK 3 with gtk-layer-shell. A full-screen layer surface over the
// theme's wallpaper (scaled to fill, in a drawing area), and over it a column with the light
// logo, the QR code of the address and the address itself. It runs until it is killed.
//
// Usage: gtk_peer THEME_DIR (the default theme's directory).

#include <cstdio>
#include <string>
#include <vector>

#include <gtk-layer-shell.h>
#include <gtk/gtk.h>
#include <qrcodegen.hpp>

namespace {

constexpr const char* kUrl = "http://192.0.2.7:8080";
// The 448 in qr_pixbuf() is this side less two 32-pixel margins, so the two numbers have to change
// together.
constexpr int kQrSide = 512;

// The QR code as a 512 × 512 picture, black modules on white with a 32-pixel margin at least.
GdkPixbuf* qr_pixbuf() {
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(kUrl, qrcodegen::QrCode::Ecc::MEDIUM);
    // Whole pixels per module keep the edges sharp, and the remainder of the division goes into
    // the margin. For kUrl the code is 25 modules wide: 448 / 25 gives 17 pixels a module, the 23
    // left over add 11 to the margin, so the modules span pixels 43 to 467.
    const int n = code.getSize(), module = 448 / n, margin = 32 + (448 % n) / 2;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kQrSide, kQrSide);
    gdk_pixbuf_fill(pixbuf, 0xFFFFFFFF);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (!code.getModule(x, y)) continue;
            for (int dy = 0; dy < module; ++dy)
                for (int dx = 0; dx < module; ++dx) {
                    // Three bytes a pixel, as the picture has no alpha. Rows are stepped by the
                    // stride, since GdkPixbuf may pad them.
                    guchar* p = pixels + (margin + y * module + dy) * stride + (margin + x * module + dx) * 3;
                    p[0] = p[1] = p[2] = 0;
                }
        }
    return pixbuf;
}

// Runs at each draw of the background and scales from the widget's current size, so a resize needs
// no other handling. The pixbuf is borrowed through the signal's data pointer and has to outlive
// the widget.
gboolean draw_wallpaper(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* wallpaper = static_cast<GdkPixbuf*>(data);
    const double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    const double sx = w / gdk_pixbuf_get_width(wallpaper), sy = h / gdk_pixbuf_get_height(wallpaper);
    // The larger ratio covers the widget in both directions. A 100 × 100 picture on 1080 × 1920 is
    // scaled by 19.2, and the 840 columns too many run off the right edge.
    const double s = sx > sy ? sx : sy;
    cairo_scale(cr, s, s);
    gdk_cairo_set_source_pixbuf(cr, wallpaper, 0, 0);
    // The filter belongs to the current source pattern, so it is set after the source is.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    return FALSE;
}

// Scales to the given width and keeps the proportions: 512 × 128 at width 524 becomes 524 × 131.
// The caller keeps its reference to the pixbuf passed in.
GtkWidget* picture(GdkPixbuf* pixbuf, int width) {
    const int height = gdk_pixbuf_get_height(pixbuf) * width / gdk_pixbuf_get_width(pixbuf);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
    GtkWidget* image = gtk_image_new_from_pixbuf(scaled);
    // The image widget holds its own reference to the scaled copy.
    g_object_unref(scaled);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gtk_peer THEME_DIR\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    const std::string theme = argv[1];
    GError* error = nullptr;
    GdkPixbuf* wallpaper = gdk_pixbuf_new_from_file((theme + "/branding/light/wallpaper/90x160.png").c_str(), &error);
    // The logo is loaded only once the wallpaper is, so a null logo stands for either failure and
    // error holds the one that happened.
    GdkPixbuf* logo = wallpaper != nullptr
                          ? gdk_pixbuf_new_from_file_at_size((theme + "/branding/light/logo/horizontal.svg").c_str(),
                                                             512, 512, &error)
                          : nullptr;
    if (logo == nullptr) {
        std::fprintf(stderr, "gtk_peer: %s\n", error->message);
        return 1;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Has to come before the window is realized, which gtk_widget_show_all() does below.
    gtk_layer_init_for_window(GTK_WINDOW(window));
    gtk_layer_set_layer(GTK_WINDOW(window), GTK_LAYER_SHELL_LAYER_TOP);
    for (GtkLayerShellEdge edge : {GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM, GTK_LAYER_SHELL_EDGE_LEFT,
                                   GTK_LAYER_SHELL_EDGE_RIGHT})
        gtk_layer_set_anchor(GTK_WINDOW(window), edge, TRUE);
    // With -1 the surface ignores the zones other layer surfaces reserve and reaches under panels
    // too.
    gtk_layer_set_exclusive_zone(GTK_WINDOW(window), -1);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* background = gtk_drawing_area_new();
    g_signal_connect(background, "draw", G_CALLBACK(draw_wallpaper), wallpaper);
    // The overlay's main child is drawn first, and the column added below lies over it.
    gtk_container_add(GTK_CONTAINER(overlay), background);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 32);
    gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(column), picture(logo, 524), FALSE, FALSE, 0);
    GdkPixbuf* qr = qr_pixbuf();
    gtk_box_pack_start(GTK_BOX(column), picture(qr, 629), FALSE, FALSE, 0);
    GtkWidget* label = gtk_label_new(kUrl);
    PangoAttrList* attributes = pango_attr_list_new();
    // The list takes ownership of the attribute. An absolute size is in device units, so the
    // text's 37 pixels don't depend on the font resolution.
    pango_attr_list_insert(attributes, pango_attr_size_new_absolute(37 * PANGO_SCALE));
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), column);

    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
