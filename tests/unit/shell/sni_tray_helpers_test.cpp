// The value conversions of the StatusNotifierItem tray: accelerators into
// dbusmenu shortcuts, literal labels, and icon pixels into IconPixmap bytes.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "shell/dbus/sni_tray.hpp"

namespace quorvane::shell {
namespace {

using Keys = std::vector<std::string>;

TEST(SniShortcut, AcceleratorsBecomeDbusmenuKeyLists) {
  struct Case {
    std::string accelerator;
    std::optional<Keys> keys;
  };
  const std::vector<Case> cases = {
      {"CmdOrCtrl+Q", Keys{"Control", "q"}},
      {"CmdOrCtrl+Shift+N", Keys{"Control", "Shift", "n"}},
      {"Shift+Alt+CmdOrCtrl+R", Keys{"Control", "Alt", "Shift", "r"}},  // one fixed modifier order
      {"Ctrl+Ctrl+a", Keys{"Control", "a"}},
      {"Super+1", Keys{"Super", "1"}},
      {"CmdOrCtrl+[", Keys{"Control", "bracketleft"}},
      {"CmdOrCtrl+,", Keys{"Control", "comma"}},
      {"CmdOrCtrl+Plus", Keys{"Control", "plus"}},
      {"F5", Keys{"F5"}},
      {"Alt+F24", Keys{"Alt", "F24"}},
      {"CmdOrCtrl+PageDown", Keys{"Control", "Page_Down"}},
      {"", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
      {"CmdOrCtrl", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"CmdOrCtrl+Banana", std::nullopt},
      {"F0", std::nullopt},
      {"F25", std::nullopt},
      {"Ctrl+\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator);
    EXPECT_EQ(sni::shortcut_keys(c.accelerator), c.keys);
  }
}

TEST(SniLabel, UnderscoresStayLiteral) {
  EXPECT_EQ(sni::menu_label("Check for Updates\u2026"), "Check for Updates\u2026");
  EXPECT_EQ(sni::menu_label("ai_agent"), "ai__agent");
  EXPECT_EQ(sni::menu_label("__"), "____");
}

TEST(SniIconPixmap, PixelsBecomeArgbInNetworkOrder) {
  // Two rows of two pixels, each row padded to 12 bytes as image loaders do.
  const std::vector<uint8_t> rgba = {
      0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0xee, 0xee, 0xee, 0xee,  // row 0 + padding
      0x12, 0x22, 0x32, 0x00, 0x13, 0x23, 0x33, 0xff, 0xee, 0xee, 0xee, 0xee,  // row 1 + padding
  };
  EXPECT_EQ(sni::argb32_from_rgba(rgba.data(), 2, 2, 12, 4),
            (std::vector<uint8_t>{0x40, 0x10, 0x20, 0x30, 0x41, 0x11, 0x21, 0x31,  //
                                  0x00, 0x12, 0x22, 0x32, 0xff, 0x13, 0x23, 0x33}));

  // Without an alpha channel every pixel is opaque.
  const std::vector<uint8_t> rgb = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00};
  EXPECT_EQ(sni::argb32_from_rgba(rgb.data(), 2, 1, 8, 3),
            (std::vector<uint8_t>{0xff, 0x01, 0x02, 0x03, 0xff, 0x04, 0x05, 0x06}));

  // Shapes that do not describe the buffer give nothing rather than a read past it.
  EXPECT_TRUE(sni::argb32_from_rgba(rgba.data(), 4, 2, 12, 4).empty());
  EXPECT_TRUE(sni::argb32_from_rgba(rgba.data(), 2, 2, 12, 2).empty());
  EXPECT_TRUE(sni::argb32_from_rgba(rgba.data(), 0, 2, 12, 4).empty());
  EXPECT_TRUE(sni::argb32_from_rgba(nullptr, 2, 2, 12, 4).empty());
}

TEST(SniIconPixmap, DecodesTheApplicationIconAndRejectsGarbage) {
  auto config = embedded_config();
  ASSERT_TRUE(config.ok());
  const std::string png = config.value().icon_png_32;

  auto icon = sni::decode_icon_png(png);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  EXPECT_EQ(icon->argb.size(), 32u * 32u * 4u);

  EXPECT_FALSE(sni::decode_icon_png("").has_value());
  EXPECT_FALSE(sni::decode_icon_png("not a picture at all").has_value());
}

}  // namespace
}  // namespace quorvane::shell
