// The editing keys in the web app's text fields act in the page, as in a
// browser; the Edit menu's items act on the page's focused field; the other
// menu shortcuts still work. Keys come from the X server (xdotool), as from
// a keyboard.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shell/gtk/web_window.hpp"
#include "support/test_app.hpp"
#include "support/url_recorder.hpp"
#include "xdotool_keys.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const bool recorder_installed = (UrlRecorder::install(), true);

std::string field_value(shell::Window& window) {
  auto value = eval_js(window, "document.getElementById('field').value");
  return value.ok() && value.value().is_string() ? value.value().get<std::string>() : "<no field>";
}

bool field_becomes(shell::Window& window, const std::string& expected) {
  return wait_until([&] { return field_value(window) == expected; }, 10s);
}

std::string without_mnemonic(const gchar* label) {
  std::string plain;
  for (const char* c = label != nullptr ? label : ""; *c != '\0'; ++c) {
    if (*c != '_') plain += *c;
  }
  return plain;
}

// The Edit menu's item with this label (mnemonic underscores left out).
GtkWidget* edit_item(shell::WebWindow& window, const std::string& label) {
  GtkWidget* found = nullptr;
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window.gtk_window()));
  GList* rows = gtk_container_get_children(GTK_CONTAINER(box));
  GtkWidget* menubar = rows != nullptr && GTK_IS_MENU_BAR(rows->data) ? GTK_WIDGET(rows->data) : nullptr;
  g_list_free(rows);
  if (menubar == nullptr) return nullptr;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(menubar));
  for (GList* top = tops; top != nullptr && found == nullptr; top = top->next) {
    if (without_mnemonic(gtk_menu_item_get_label(GTK_MENU_ITEM(top->data))) != "Edit") continue;
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* item = items; item != nullptr; item = item->next) {
      if (!GTK_IS_SEPARATOR_MENU_ITEM(item->data) &&
          without_mnemonic(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data))) == label) {
        found = GTK_WIDGET(item->data);
      }
    }
    g_list_free(items);
  }
  g_list_free(tops);
  return found;
}

}  // namespace

TEST(EditingKeys, ActInThePageAndLeaveTheOtherShortcutsToTheMenu) {
  TempDir dir;
  ServerProcess webapp({"/usr/bin/python3", fixture_path("webapp_standin.py"), "--port", "0"});
  ASSERT_GT(webapp.port(), 0);
  const std::string local = "http://127.0.0.1:" + std::to_string(webapp.port());
  Result<AppConfig> config =
      make_test_config({{"data_root", dir.path()}, {"web_app_url", local}, {"single_instance", false}});
  ASSERT_TRUE(config.ok());
  run_app(config.value(), [&](const shell::AppHandle& app) {
    auto window = app->window("main");
    ASSERT_TRUE(wait_for_url_prefix(*window, local + "/dashboard"));
    auto& web = dynamic_cast<shell::WebWindow&>(*window);
    ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(web.gtk_window())) != FALSE; }));
    // The page's own key handlers see what reaches it.
    ASSERT_TRUE(run_js(*window, R"JS(
      window.__keys = [];
      document.addEventListener("keydown", (e) => {
        if (e.ctrlKey && e.key.length === 1) window.__keys.push((e.shiftKey ? "shift+" : "") + e.key.toLowerCase());
      });
      return 1;)JS")
                    .ok());

    ASSERT_TRUE(click_element(*window, "#field"));
    ASSERT_TRUE(
        wait_until([&] { return eval_js(*window, "document.activeElement.id").value_or("") == "field"; }));
    xdotool({"type", "--delay", "20", "hello world"});
    ASSERT_TRUE(field_becomes(*window, "hello world")) << field_value(*window);

    // Select all and cut empty the field; undo brings the text back, redo
    // takes it away again, and paste puts the cut text in.
    xdotool({"key", "ctrl+a", "ctrl+x"});
    EXPECT_TRUE(field_becomes(*window, "")) << field_value(*window);
    xdotool({"key", "ctrl+z"});
    EXPECT_TRUE(field_becomes(*window, "hello world")) << field_value(*window);
    xdotool({"key", "ctrl+shift+z"});
    EXPECT_TRUE(field_becomes(*window, "")) << field_value(*window);
    xdotool({"key", "ctrl+v", "ctrl+v"});
    EXPECT_TRUE(field_becomes(*window, "hello worldhello world")) << field_value(*window);
    // Copy, then paste over the whole selection.
    xdotool({"key", "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+v"});
    EXPECT_TRUE(field_becomes(*window, "hello worldhello worldhello worldhello world"))
        << field_value(*window);
    EXPECT_EQ(eval_js(*window, "window.__keys.join(' ')").value_or(""), "a x z shift+z v v a c v v")
        << "the page must see the editing keys";

    // A page that handles a key itself keeps it: its own undo runs, not the field's.
    ASSERT_TRUE(run_js(*window, R"JS(
      window.__ownUndoHandler = (e) => {
        if (e.ctrlKey && e.key.toLowerCase() === "z") { e.preventDefault(); window.__ownUndo = (window.__ownUndo || 0) + 1; }
      };
      document.getElementById("field").addEventListener("keydown", window.__ownUndoHandler);
      return 1;)JS")
                    .ok());
    xdotool({"key", "ctrl+z"});
    EXPECT_TRUE(wait_until([&] { return eval_js(*window, "window.__ownUndo || 0").value_or(0) == 1; }, 10s));
    pump_for(300ms);
    EXPECT_EQ(field_value(*window), "hello worldhello worldhello worldhello world");

    // The Edit menu's items act on the focused field.
    auto typed = run_js(*window, R"JS(
      const field = document.getElementById("field");
      field.removeEventListener("keydown", window.__ownUndoHandler);
      field.value = ""; field.focus(); document.execCommand("insertText", false, "from the menu");
      return field.value;)JS");
    ASSERT_TRUE(typed.ok()) << typed.error().message;
    ASSERT_TRUE(field_becomes(*window, "from the menu"));
    const std::pair<const char*, const char*> steps[] = {
        {"Select All", "from the menu"}, {"Cut", ""}, {"Undo", "from the menu"}, {"Redo", ""},
        {"Paste", "from the menu"},
    };
    for (const auto& [label, after] : steps) {
      GtkWidget* item = edit_item(web, label);
      ASSERT_NE(item, nullptr) << label;
      gtk_menu_item_activate(GTK_MENU_ITEM(item));
      EXPECT_TRUE(field_becomes(*window, after)) << "after " << label << ": " << field_value(*window);
    }

    // A section shortcut, typed in the field, still goes to the menu.
    xdotool({"key", "ctrl+2"});
    EXPECT_TRUE(wait_until([&] { return window->url().value_or("") == local + "/dashboard/messages"; }, 10s))
        << window->url().value_or("");
  });
}
