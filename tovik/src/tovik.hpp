#pragma once
// The toolkit's public interface: everything an application calls of it. It names no Wayland,
// EGL, OpenGL ES or JSON type.

#include "canvas.hpp"                  // Canvas
#include "event_loop/app.hpp"          // App, Msg, MessageSender, WindowConfig, OverlaySpec
#include "event_loop/run.hpp"          // run, RunError
#include "i18n.hpp"                    // translate, current_language, set_language
#include "platform/diag.hpp"           // warn, warnf, fatal
#include "platform/error.hpp"          // TOVIK_TRY, invariant, the formatter of error types
#include "platform/fd.hpp"             // UniqueFd
#include "platform/log.hpp"            // install_log, logger
#include "platform/utf8.hpp"           // valid_utf8, split_white_space, debug_quoted
#include "render/render.hpp"           // Rect, CornerRadii, Length, CanvasTrace, text_scale
#include "render/software_canvas.hpp"  // SoftwareCanvas
#include "system_fonts.hpp"            // Font, ThemeFonts, primary_font, active_theme_fonts
#include "theme/active.hpp"            // active_theme, install_default_theme, set_theme_mode, Palette, lookups
#include "theme/assets.hpp"            // ImageData, icons, tinting, branding
#include "theme/branding_logo.hpp"     // load_branding_logo, LogoError
#include "theme/schema/schema.hpp"     // Theme, ThemeMode, Color, Paint, Shadow, SurfaceStyle
#include "wallpaper.hpp"               // Wallpaper, load_wallpaper, branding_wallpaper
#include "widget/element.hpp"          // Element and its kinds, WidgetId, CursorShape
