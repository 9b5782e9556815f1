// The GTK 3 peers of the key benchmarks: a full-screen window with one GTK entry (for
// bench/key_commit.sh) or one text view holding MIB MiB of the same prose as
// bench/long_text_app (for bench/long_text_keys.sh). Each change prints "length N" on standard
// output. SIGUSR1 makes it ask the compositor for an answer and print "connected", or
// "connection lost" when none comes (a compositor that dropped it says nothing until it hears
// from it). It runs until it is killed.
//
// Usage: gtk_edit_peer entry | gtk_edit_peer view MIB

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <csignal>

#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <wayland-client.h>

#include "prose.hpp"

namespace {

void entry_changed(GtkEditable* editable, gpointer) {
    std::printf("length %zu\n", std::strlen(gtk_entry_get_text(GTK_ENTRY(editable))));
    std::fflush(stdout);
}

void buffer_changed(GtkTextBuffer* buffer, gpointer) {
    // The character count is what GTK keeps; the byte length would cost a copy of the text.
    std::printf("length %d\n", gtk_text_buffer_get_char_count(buffer));
    std::fflush(stdout);
}

gboolean report_connection(gpointer) {
    wl_display* display = gdk_wayland_display_get_wl_display(gdk_display_get_default());
    std::puts(wl_display_roundtrip(display) < 0 ? "connection lost" : "connected");
    std::fflush(stdout);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    const bool view = argc == 3 && std::strcmp(argv[1], "view") == 0;
    if (!view && !(argc == 2 && std::strcmp(argv[1], "entry") == 0)) {
        std::fprintf(stderr, "usage: gtk_edit_peer entry | gtk_edit_peer view MIB\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    g_unix_signal_add(SIGUSR1, report_connection, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "gtk peer");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (view) {
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        GtkWidget* text_view = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text_view), GTK_WRAP_WORD_CHAR);
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
        const std::string text = bench_support::prose(std::strtoull(argv[2], nullptr, 10) << 20);
        gtk_text_buffer_set_text(buffer, text.data(), static_cast<gint>(text.size()));
        GtkTextIter start;
        gtk_text_buffer_get_start_iter(buffer, &start);
        gtk_text_buffer_place_cursor(buffer, &start);
        g_signal_connect(buffer, "changed", G_CALLBACK(buffer_changed), nullptr);
        gtk_container_add(GTK_CONTAINER(scrolled), text_view);
        gtk_container_add(GTK_CONTAINER(window), scrolled);
        gtk_widget_grab_focus(text_view);
    } else {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* entry = gtk_entry_new();
        g_signal_connect(entry, "changed", G_CALLBACK(entry_changed), nullptr);
        gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_grab_focus(entry);
    }
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
