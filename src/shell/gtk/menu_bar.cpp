/*
 * Turns a tree of MenuEntry values into a GTK menu bar for one window and its web view. build_menu
 * relies on validate_menu having accepted the tree first, since an unknown standard id makes its
 * table lookup throw. build_menu_bar makes one BarContext, ties it to the menu bar widget, and
 * recurses through build_menu, which gives each clickable item an ItemData pointing back at that
 * context. Activation runs either a built-in action in run_standard or the embedder's on_command
 * callback. One accelerator group on the window carries every shortcut.
 */
#include "shell/gtk/menu_bar.hpp"

#include <map>
#include <memory>
#include <set>

#include "lib/accelerator.hpp"

namespace quorvane::shell {

namespace {

// Built-in actions a standard entry can name; run_standard turns each into a GTK window call, a
// WebKit editing command or a callback.
enum class Standard {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Zoom,
  Fullscreen,
};

struct StandardInfo {
  Standard kind;
  const char* label;        // GTK mnemonic label
  const char* accelerator;  // GTK syntax, or nullptr
};

// A function-local static, so the table is built once on first use; its keys are the only ids
// accepted for standard entries, by both validate_entries and build_menu.
const std::map<std::string, StandardInfo>& standard_items() {
  static const std::map<std::string, StandardInfo> items = {
      {"about", {Standard::About, "_About", nullptr}},
      {"services", {Standard::Services, nullptr, nullptr}},
      {"hide", {Standard::Hide, nullptr, nullptr}},
      {"hide_others", {Standard::HideOthers, nullptr, nullptr}},
      {"show_all", {Standard::ShowAll, nullptr, nullptr}},
      {"quit", {Standard::Quit, "_Quit", "<Control>q"}},
      {"close_window", {Standard::CloseWindow, "_Close Window", "<Control>w"}},
      {"undo", {Standard::Undo, "_Undo", "<Control>z"}},
      {"redo", {Standard::Redo, "_Redo", "<Control><Shift>z"}},
      {"cut", {Standard::Cut, "Cu_t", "<Control>x"}},
      {"copy", {Standard::Copy, "_Copy", "<Control>c"}},
      {"paste", {Standard::Paste, "_Paste", "<Control>v"}},
      {"select_all", {Standard::SelectAll, "Select _All", "<Control>a"}},
      {"minimize", {Standard::Minimize, "Mi_nimize", "<Control>m"}},
      {"zoom", {Standard::Zoom, "_Zoom", nullptr}},
      {"fullscreen", {Standard::Fullscreen, "_Full Screen", "F11"}},
  };
  return items;
}

// Everything a menu item's signal handler needs; owned by the menu bar.
struct BarContext {
  MenuBarCallbacks callbacks;
  // Not owned; every item of this bar acts on exactly this window and view.
  GtkWindow* window;
  WebKitWebView* view;
};

// Per-item signal data; bar points at the shared BarContext, and id is what on_command receives
// for command items.
struct ItemData {
  BarContext* bar;
  std::string id;
  Standard standard;
  bool is_standard;
};

// Doubles every underscore so GTK shows it literally instead of reading a mnemonic: "Save_As"
// becomes "Save__As".
std::string escape_mnemonic(const std::string& label) {
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// A modal dialog over the bar's window; any response, closing included, destroys it.
void show_about(const BarContext& bar) {
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), bar.callbacks.about.name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), bar.callbacks.about.version.c_str());
  gtk_about_dialog_set_website(GTK_ABOUT_DIALOG(dialog), bar.callbacks.about.website.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), bar.window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void run_standard(const BarContext& bar, Standard kind) {
  switch (kind) {
    case Standard::About:
      show_about(bar);
      break;
    case Standard::Quit:
      // Quitting is left to the embedder; with no on_quit set, the item does nothing.
      if (bar.callbacks.on_quit) bar.callbacks.on_quit();
      break;
    case Standard::CloseWindow:
      gtk_window_close(bar.window);
      break;
    case Standard::Undo:
      webkit_web_view_execute_editing_command(bar.view, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case Standard::Redo:
      webkit_web_view_execute_editing_command(bar.view, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case Standard::Cut:
      webkit_web_view_execute_editing_command(bar.view, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case Standard::Copy:
      webkit_web_view_execute_editing_command(bar.view, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Standard::Paste:
      webkit_web_view_execute_editing_command(bar.view, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case Standard::SelectAll:
      webkit_web_view_execute_editing_command(bar.view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Standard::Minimize:
      gtk_window_iconify(bar.window);
      break;
    case Standard::Zoom:
      if (gtk_window_is_maximized(bar.window)) {
        gtk_window_unmaximize(bar.window);
      } else {
        gtk_window_maximize(bar.window);
      }
      break;
    case Standard::Fullscreen: {
      // A window that is not realized has no GdkWindow yet; it then counts as not fullscreen, so
      // the item asks for fullscreen.
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(bar.window));
      const bool full = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      if (full) {
        gtk_window_unfullscreen(bar.window);
      } else {
        gtk_window_fullscreen(bar.window);
      }
      break;
    }
    // These ids have no label in standard_items, so build_menu never makes items for them.
    case Standard::Services:
    case Standard::Hide:
    case Standard::HideOthers:
    case Standard::ShowAll:
      break;
  }
}

// One activate handler for command and standard items; a command item with no on_command callback
// does nothing.
void on_item_activate(GtkMenuItem* /*item*/, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  if (item->is_standard) {
    run_standard(*item->bar, item->standard);
  } else if (item->bar->callbacks.on_command) {
    item->bar->callbacks.on_command(item->id);
  }
}

// gtk_accelerator_parse leaves key at 0 for text it cannot read, and the item then gets no
// shortcut. GTK_ACCEL_VISIBLE also shows the shortcut beside the label.
void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const char* gtk_accel) {
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(gtk_accel, &key, &modifiers);
  if (key == 0) return;
  gtk_widget_add_accelerator(item, "activate", group, key, modifiers, GTK_ACCEL_VISIBLE);
}

// Builds one menu level and recurses for submenus; every item shares one BarContext and one
// accelerator group, so shortcuts from nested submenus all land on the window.
GtkWidget* build_menu(const std::vector<MenuEntry>& entries, BarContext* bar, GtkAccelGroup* group) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), group);
  // Starting true also drops a separator that follows another one, so runs of separators collapse
  // to one.
  bool last_was_separator = true;  // no separator at the top
  for (const auto& entry : entries) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        if (last_was_separator) continue;
        item = gtk_separator_menu_item_new();
        break;
      case MenuEntry::Kind::Submenu:
        item = gtk_menu_item_new_with_mnemonic(escape_mnemonic(entry.label).c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(entry.children, bar, group));
        break;
      case MenuEntry::Kind::Command: {
        // A plain label, not a mnemonic, so underscores in command labels show as typed.
        item = gtk_menu_item_new_with_label(entry.label.c_str());
        // Standard::About is only a filler here; with is_standard false, on_item_activate never
        // reads it.
        auto* data = new ItemData{bar, entry.id, Standard::About, false};
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_item_activate), data,
            [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags{});
        // When gtk_accelerator_text yields no value, the item simply has no shortcut.
        if (auto accel = gtk_accelerator_text(entry.accelerator))
          add_accelerator(item, group, accel->c_str());
        break;
      }
      case MenuEntry::Kind::Standard: {
        // at() throws for an unknown id.
        const StandardInfo& info = standard_items().at(entry.id);
        // Skipping leaves last_was_separator unchanged, so in [copy, separator, hide, separator]
        // the second separator is dropped.
        if (info.label == nullptr) continue;  // macOS-only items have no place here
        // A custom label is escaped so it shows literally; only the built-in label keeps its
        // mnemonic, as "_Quit" underlines Q.
        const std::string label = entry.label.empty() ? info.label : escape_mnemonic(entry.label);
        item = gtk_menu_item_new_with_mnemonic(label.c_str());
        auto* data = new ItemData{bar, entry.id, info.kind, true};
        g_signal_connect_data(
            item, "activate", G_CALLBACK(on_item_activate), data,
            [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags{});
        if (info.accelerator != nullptr) add_accelerator(item, group, info.accelerator);
        break;
      }
    }
    last_was_separator = entry.kind == MenuEntry::Kind::Separator;
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // Drop a trailing separator left by skipped items.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  if (GList* last = g_list_last(children); last != nullptr && GTK_IS_SEPARATOR_MENU_ITEM(last->data)) {
    gtk_widget_destroy(GTK_WIDGET(last->data));
  }
  g_list_free(children);
  return menu;
}

// ids spans the whole tree, so a command id repeated in two different submenus is still rejected;
// standard ids are never added, so a standard item may appear more than once.
Result<void> validate_entries(const std::vector<MenuEntry>& entries, std::set<std::string>& ids) {
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::Command:
        if (entry.id.empty()) return Error{"a menu item has no id"};
        if (!ids.insert(entry.id).second) return Error{"menu item id \"" + entry.id + "\" used twice"};
        break;
      case MenuEntry::Kind::Standard:
        if (standard_items().count(entry.id) == 0)
          return Error{"unknown standard menu item \"" + entry.id + "\""};
        break;
      case MenuEntry::Kind::Submenu:
        if (entry.label.empty()) return Error{"a submenu has no title"};
        if (Result<void> inner = validate_entries(entry.children, ids); !inner) return inner;
        break;
      case MenuEntry::Kind::Separator:
        break;
    }
  }
  return {};
}

}  // namespace

// Only the top level must be all submenus, and an empty menu passes; deeper levels may mix every
// kind.
Result<void> validate_menu(const std::vector<MenuEntry>& menu) {
  std::set<std::string> ids;
  for (const auto& entry : menu) {
    if (entry.kind != MenuEntry::Kind::Submenu) return Error{"the menu bar holds submenus only"};
  }
  return validate_entries(menu, ids);
}

GtkWidget* build_menu_bar(const std::vector<MenuEntry>& menu, const MenuBarCallbacks& callbacks,
                          GtkWindow* window, WebKitWebView* view) {
  // Owned by the menu bar through object data and deleted along with the widget; item handlers
  // hold raw pointers to it.
  auto* bar = new BarContext{callbacks, window, view};
  GtkAccelGroup* group = gtk_accel_group_new();
  // The window holds its own reference, so the unref below leaves the group alive for as long as
  // the window keeps it.
  gtk_window_add_accel_group(window, group);
  GtkWidget* menubar = gtk_menu_bar_new();
  g_object_set_data_full(G_OBJECT(menubar), "quorvane-menu-bar", bar,
                         [](gpointer data) { delete static_cast<BarContext*>(data); });
  for (const auto& submenu : menu) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(escape_mnemonic(submenu.label).c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), build_menu(submenu.children, bar, group));
    gtk_menu_shell_append(GTK_MENU_SHELL(menubar), top);
  }
  g_object_unref(group);
  return menubar;
}

}  // namespace quorvane::shell
