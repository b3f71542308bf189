// Direct I/O typed on the display: after Send the command box has the focus
// with its text selected, so the next command replaces it and Enter resends.
#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

namespace display = kdui::testing::display;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(ConnectedArdwinTest, TypingAfterSendReplacesTheCommandAndEnterResendsIt) {
  ASSERT_TRUE(display::waitUntilActive(handle));
  ASSERT_TRUE(display::click(handle, MAIN_DIRECTIO_BUTTON));
  ASSERT_TRUE(display::waitFor([] { return directIOHndl > 0; }));
  ASSERT_TRUE(display::waitUntilActive(directIOHndl));
  ASSERT_TRUE(display::waitFor([] { return ui::focusedControl(directIOHndl) == DIRECTIO_COMMAND; }));

  const auto sent = [](const std::string &command) {
    const auto all = received();
    return std::count(all.begin(), all.end(), command);
  };
  ASSERT_TRUE(display::typeKeys("SOUR:DATA:ENAB 0,1"));
  ASSERT_TRUE(display::pressKeys("Return"));
  ASSERT_TRUE(display::waitFor([&] { return sent("SOUR:DATA:ENAB 0,1") == 1; }));

  ASSERT_TRUE(display::typeKeys("SOUR:DATA:ENAB 2,1"));
  ASSERT_TRUE(display::pressKeys("Return"));
  ASSERT_TRUE(display::waitFor([&] { return sent("SOUR:DATA:ENAB 2,1") == 1; }));
  ASSERT_TRUE(display::pressKeys("Return"));
  EXPECT_TRUE(display::waitFor([&] { return sent("SOUR:DATA:ENAB 2,1") == 2; })) << "Enter did not resend the command";
  EXPECT_THAT(received(), Not(Contains(HasSubstr("1SOUR"))));
  EXPECT_EQ(text(directIOHndl, DIRECTIO_COMMAND), "SOUR:DATA:ENAB 2,1");
  EXPECT_THAT(shownMessages(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace ardwin_test
