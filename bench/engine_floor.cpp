// The engine's floor for bench/run: one window with one web view under the
// engine settings our client uses, loading the given address directly, with
// no start page, menu bar, tray or services. What any client on this engine
// costs at least; the difference to ours is what our own start adds.
//
//   engine_floor URL DATA_DIR
//
// Keep the settings below in step with src/shell/gtk (gtk_app.cpp's web
// context, web_window.cpp's view settings).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/software_rendering.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: engine_floor URL DATA_DIR\n");
    return 2;
  }
  quorvane::shell::prepare_engine_for_software_rendering();
  gtk_init(&argc, &argv);
  const std::string data = std::string(argv[2]) + "/data";
  const std::string cache = std::string(argv[2]) + "/cache";

  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The stand-in's certificate is self-signed (surf runs with -t for the same).
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, 120);
  webkit_memory_pressure_settings_set_memory_limit(memory, 512);
  webkit_website_data_manager_set_memory_pressure_settings(memory);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (quorvane::shell::machine_has_no_gpu()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
