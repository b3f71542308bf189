// Keys and clicks through the display server under a window manager: Escape
// with a drop-down list open.
#include "config_fixture.h"

namespace ardwin_test {
namespace {

namespace display = kdui::testing::display;

// The list opened with the mouse or with Alt+Down: one Escape closes the list
// only, keeping the choice made on the panel, the next one the panel.
TEST_F(ConfigPanelTest, EscapeWithADropDownListOpenClosesOnlyTheListOnTheDisplay) {
  struct Case {
    const char *name;
    int button;
    const int &panel;
    int ring;
    bool withMouse;
  };
  const Case cases[] = {
      {"trigger, mouse", CONFIG_TRIGGER_BUTTON, trigHndl, TRIGGER_TRIGIN_STATE, true},
      {"trigger, Alt+Down", CONFIG_TRIGGER_BUTTON, trigHndl, TRIGGER_TRIGIN_STATE, false},
      {"port, mouse", CONFIG_PORT_BUTTON, configPortHndl, PORTCONFIG_CLOCK_SOURCE, true},
      {"port, Alt+Down", CONFIG_PORT_BUTTON, configPortHndl, PORTCONFIG_CLOCK_SOURCE, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(display::waitUntilActive(configHndl));
    ASSERT_TRUE(display::click(configHndl, c.button));
    ASSERT_TRUE(display::waitFor([&] { return c.panel > 0; }));
    const int panel = c.panel;
    ASSERT_TRUE(display::waitUntilActive(panel));
    // A choice made with the keyboard in the open list, not applied.
    ASSERT_TRUE(display::click(panel, c.ring));
    ASSERT_TRUE(display::waitFor([&] { return ui::isRingListOpen(panel, c.ring); }));
    const int before = value(panel, c.ring);
    ASSERT_TRUE(display::pressKeys("Home Down Return"));
    ASSERT_TRUE(display::waitFor([&] { return !ui::isRingListOpen(panel, c.ring); }));
    const int chosen = value(panel, c.ring);
    ASSERT_NE(chosen, before);
    if (c.withMouse) {
      ASSERT_TRUE(display::click(panel, c.ring));
    } else {
      SetActiveCtrl(panel, c.ring);
      ASSERT_TRUE(display::waitFor([&] { return ui::focusedControl(panel) == c.ring; }));
      ASSERT_TRUE(display::pressKeys("alt+Down"));
    }
    ASSERT_TRUE(display::waitFor([&] { return ui::isRingListOpen(panel, c.ring); }));

    ASSERT_TRUE(display::pressKeys("Escape"));
    EXPECT_TRUE(display::waitFor([&] { return !ui::isRingListOpen(panel, c.ring); }));
    display::settle();
    ASSERT_EQ(c.panel, panel) << "the panel was closed";
    EXPECT_TRUE(ui::isPanelVisible(panel));
    EXPECT_EQ(value(panel, c.ring), chosen) << "the unapplied choice was lost";

    ASSERT_TRUE(display::waitUntilActive(panel));
    ASSERT_TRUE(display::pressKeys("Escape"));
    EXPECT_TRUE(display::waitFor([&] { return c.panel == 0; }));
    ASSERT_TRUE(display::waitUntilActive(configHndl));
  }
  EXPECT_THAT(shownMessages(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace ardwin_test
