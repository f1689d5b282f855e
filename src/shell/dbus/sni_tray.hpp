#pragma once
// The tray icon on Linux desktops: a StatusNotifierItem on the session bus,
// registered with the desktop's StatusNotifierWatcher, with its menu exported
// over com.canonical.dbusmenu.
//
// A desktop without a tray host, or without a session bus at all, is not an
// error: the tray then exists but nobody shows it. When a watcher appears
// later, or restarts, the item registers with it again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace quorvane::shell {

namespace sni {

// The dbusmenu "shortcut" value of an accelerator such as "CmdOrCtrl+Q":
// {"Control", "q"}. nullopt for an empty or unrecognised accelerator.
std::optional<std::vector<std::string>> shortcut_keys(std::string_view accelerator);

// dbusmenu labels treat "_" as a mnemonic marker; ours are literal text.
std::string menu_label(std::string_view label);

// One image of the IconPixmap property: ARGB32 pixels in network byte order.
struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> argb;
};

// Converts rows of RGB or RGBA bytes (non-premultiplied, rowstride bytes
// apart) into ARGB32 in network byte order; RGB becomes opaque.
std::vector<uint8_t> argb32_from_rgba(const uint8_t* pixels, int width, int height, int rowstride,
                                      int channels);

// Decodes PNG bytes into an IconPixmap; nullopt if they are not an image.
std::optional<IconPixmap> decode_icon_png(std::string_view png);

}  // namespace sni

struct SniTrayOptions {
  std::string product_name;            // the item's Title while no title is set
  std::vector<std::string> icon_pngs;  // PNG bytes, one image per size; undecodable ones are skipped
  std::string icon_name;               // an installed theme icon name; empty for none
};

class StatusNotifierTray : public TrayIcon {
 public:
  // Builds the tray on the calling thread's main context (the GTK default
  // context in the program): every D-Bus callback and menu event is
  // delivered there. Fails for a menu it cannot represent (duplicate or
  // empty command ids) and when this process already shows a tray item.
  static Result<std::shared_ptr<StatusNotifierTray>> create(TraySpec params, SniTrayOptions options);
  ~StatusNotifierTray() override;

  std::string id() const override;
  // Both may be called from any thread; they never block.
  Result<void> set_title(std::optional<std::string> title) override;
  Result<void> set_tooltip(std::optional<std::string> tooltip) override;

  // The command item with this id; nullptr if the menu has none. Its
  // set_label may be called from any thread.
  MenuItemHandle item(const std::string& id) const;

  // The well-known name the item owns, "org.kde.StatusNotifierItem-<pid>-<n>";
  // empty without a session bus.
  std::string bus_name() const;
  static constexpr const char* ITEM_PATH = "/StatusNotifierItem";
  std::string menu_path() const;

  struct Impl;

 private:
  explicit StatusNotifierTray(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvane::shell
