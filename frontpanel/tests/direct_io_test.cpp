// The Direct I/O panel: queries, commands, the error list and its limit.
#include <string>
#include <vector>

#include "ardwin_fixture.h"

namespace ardwin_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test starts connected and with the Direct I/O panel open. Commands go in through send(),
// and results are read from the response box, the error list and the module's log of received
// messages.
class DirectIOTest : public ConnectedArdwinTest {
 protected:
  void SetUp() override {
    ConnectedArdwinTest::SetUp();
    ui::click(handle, MAIN_DIRECTIO_BUTTON);
    ASSERT_GT(directIOHndl, 0);
  }
  // Uses the command box and the Send button as a user would, so the box's own limits apply to the
  // text.
  void send(const std::string &command) {
    ui::typeText(directIOHndl, DIRECTIO_COMMAND, command);
    ui::click(directIOHndl, DIRECTIO_SEND_BUTTON);
  }
  std::vector<std::string> responseLines() const { return ui::textBoxLines(directIOHndl, DIRECTIO_RESPONSE); }
  std::vector<std::string> errorLines() const { return ui::textBoxLines(directIOHndl, DIRECTIO_ERROR_LIST); }
};

TEST_F(DirectIOTest, OpensOverADimmedMainPanelWithAnEmptyErrorList) {
  EXPECT_TRUE(ui::isPanelVisible(directIOHndl));
  EXPECT_TRUE(ui::isDimmed(handle, MAIN_EXIT_BUTTON));
  EXPECT_EQ(errLineCount, 0);
  EXPECT_THAT(errorLines(), IsEmpty());
  // The command box has the keyboard focus, so the user can type at once.
  EXPECT_EQ(GetActiveCtrl(directIOHndl), DIRECTIO_COMMAND);
}

// One exchange: what is typed, what the two boxes show afterwards and every message the module
// receives for it, error checks included.
struct ExchangeCase {
  const char *name;
  std::string command;
  std::vector<std::string> response;
  bool responseDimmed;
  std::vector<std::string> errors;
  std::vector<std::string> sent;
};

class DirectIOExchange : public DirectIOTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(DirectIOExchange, ShowsTheAnswerAndTheReportedErrors) {
  const ExchangeCase &c = GetParam();
  send(c.command);
  EXPECT_THAT(shownMessages(), IsEmpty());
  EXPECT_EQ(responseLines(), c.response);
  // The response box is dimmed for commands, which have no answer, and operable for queries.
  EXPECT_EQ(ui::isDimmed(directIOHndl, DIRECTIO_RESPONSE), c.responseDimmed);
  EXPECT_EQ(errorLines(), c.errors);
  // errLineCount is kept apart from the list box, so both are checked to be in step.
  EXPECT_EQ(errLineCount, static_cast<short>(c.errors.size()));
  EXPECT_EQ(received(), c.sent);
  // Holds for the unknown header too: the module reports an error, but reading it from the queue
  // succeeded, so the LED stays off.
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 0) << "the error LED follows the error-queue query";
}

// After the exchange itself the panel reads one entry of the error queue.
const std::vector<std::string> kErrorQuery{"*ESR?", "SYST:ERR?", "*ESR?"};
// Takes the first list by value and extends that copy, leaving kErrorQuery unchanged for the next
// case. {"*OPC?", "*ESR?"} followed by kErrorQuery gives five messages.
std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string> &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The error queue is read after successful exchanges as well. In the first two cases it holds no
// error, and no line is added to the list.
INSTANTIATE_TEST_SUITE_P(, DirectIOExchange,
                         ::testing::Values(ExchangeCase{"Query", "*OPC?", {"1"}, false, {}, then({"*OPC?", "*ESR?"}, kErrorQuery)},
                                           ExchangeCase{"Command", "*RST", {}, true, {}, then({"*RST", "*ESR?"}, kErrorQuery)},
                                           ExchangeCase{
                                               "UnknownHeader", "BOGUS:HEADER 1", {}, true, {"-113, \"Undefined header\""}, then({"BOGUS:HEADER 1", "*ESR?"}, kErrorQuery)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DirectIOTest, EnterInTheCommandBoxSendsAndTheIdentificationIsShown) {
  ui::typeText(directIOHndl, DIRECTIO_COMMAND, "*IDN?");
  ui::pressEnter(directIOHndl, DIRECTIO_COMMAND);
  const kdsim::ModuleConfig &module = kd2700().config();
  // The expected text is put together from the simulated module's own configuration, so the test
  // holds for whatever identity it is given.
  EXPECT_THAT(responseLines(), ElementsAre(module.manufacturerName + "," + module.modelName + "," + module.serialNumber + "," + module.firmwareRevision));
  EXPECT_THAT(received(), ElementsAre("*IDN?", "*ESR?", "*ESR?", "SYST:ERR?", "*ESR?"));
  EXPECT_THAT(errorLines(), IsEmpty());
}

// Not even the error queue is read, unlike after any real exchange.
TEST_F(DirectIOTest, AnEmptyCommandSendsNothing) {
  send("");
  EXPECT_THAT(received(), IsEmpty());
  EXPECT_THAT(shownMessages(), IsEmpty());
}

// Of the 120 characters typed, the last 21 must not get into the box.
TEST_F(DirectIOTest, TheCommandBoxTakesAtMost99Characters) {
  ui::typeText(directIOHndl, DIRECTIO_COMMAND, std::string(120, 'A'));
  EXPECT_EQ(text(directIOHndl, DIRECTIO_COMMAND).size(), 99u);
}

TEST_F(DirectIOTest, ANewQueryReplacesTheLastAnswer) {
  send("*IDN?");
  send("*OPC?");
  EXPECT_THAT(responseLines(), ElementsAre("1"));
  // *CLS has no answer, so the "1" from the query before it must be gone.
  send("*CLS");
  EXPECT_THAT(responseLines(), IsEmpty()) << "a command leaves the response box empty";
}

TEST_F(DirectIOTest, AFailedExchangeStillShowsAnEmptyAnswer) {
  // With 1 as the last field only the query's own write fails; the error queue is still read, so
  // no message appears.
  visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 1});  // the query itself
  send("*IDN?");
  EXPECT_THAT(shownMessages(), IsEmpty());
  // One empty line, not an empty box: the answer is shown although nothing was received.
  EXPECT_THAT(responseLines(), ElementsAre(""));
  EXPECT_FALSE(ui::isDimmed(directIOHndl, DIRECTIO_RESPONSE));
}

TEST_F(DirectIOTest, AFailedErrorQueueQueryStopsBeforeTheAnswer) {
  // With 0 as the last field the write of the error-queue query fails too, and that is the failure
  // the user is told about.
  visaFaults().failOperations.push_back({"viWrite", VI_ERROR_IO, 0});
  send("*IDN?");
  EXPECT_THAT(shownMessages(), ElementsAre("Error querying the System Error Queue"));
  EXPECT_EQ(mainValue(MAIN_ERROR_LED), 1);
  // No line at all, unlike the single empty line of the test above: the panel stops before it
  // shows an answer.
  EXPECT_THAT(responseLines(), IsEmpty());
}

TEST_F(DirectIOTest, AFullErrorListKeepsItsFirst99LinesAndShowsTheNewestLast) {
  // 99 errors reported earlier in this opening.
  for (int line = 0; line < 99; ++line) {
    // Position -1 appends at the end of the box.
    InsertTextBoxLine(directIOHndl, DIRECTIO_ERROR_LIST, -1, ("earlier " + std::to_string(line)).c_str());
  }
  // The lines were put into the box directly, past the panel's own counting, so the counter has to
  // be set to match.
  errLineCount = 99;

  send("FIRST:UNKNOWN");  // the 100th line is appended
  auto lines = errorLines();
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(errLineCount, 100);
  EXPECT_EQ(lines[98], "earlier 98");
  EXPECT_EQ(lines[99], "-113, \"Undefined header\"");

  // *SRE 0 is a valid command and raises no error of its own, so one is queued by hand for the
  // exchange to pick up.
  kd2700().mutableState().status.errorQueue.push_back({-222, "Data out of range"});
  send("*SRE 0");  // the 101st takes the place of the 100th
  lines = errorLines();
  ASSERT_EQ(lines.size(), 100u);
  // The count stops at 100: index 99 is overwritten by each further error, while indexes 0 to 98
  // keep the oldest ones.
  EXPECT_EQ(errLineCount, 100);
  EXPECT_EQ(lines[0], "earlier 0");
  EXPECT_EQ(lines[98], "earlier 98");
  EXPECT_EQ(lines[99], "-222, \"Data out of range\"");
  EXPECT_TRUE(ui::isTextBoxLineShown(directIOHndl, DIRECTIO_ERROR_LIST, 99)) << "the newest is in view";
}

TEST_F(DirectIOTest, TheNewestErrorStaysInViewAsTheListGrows) {
  constexpr int kErrors = 20;  // more lines than the list shows
  for (int i = 0; i < kErrors; ++i) {
    send("NOT:A:COMMAND" + std::to_string(i));
    // Checked after every command, so the test stops at the first error that falls out of view.
    ASSERT_TRUE(ui::isTextBoxLineShown(directIOHndl, DIRECTIO_ERROR_LIST, i)) << "error " << i;
  }
  // Without this the checks above would prove little: if all 20 lines fitted into the box, each
  // would be in view without scrolling.
  EXPECT_FALSE(ui::isTextBoxLineShown(directIOHndl, DIRECTIO_ERROR_LIST, 0)) << "the list scrolled";
}

TEST_F(DirectIOTest, ReopeningStartsWithAnEmptyList) {
  send("BOGUS:ONE");
  send("BOGUS:TWO");
  // Makes sure there was something to clear, so that the zero after reopening means a new start.
  ASSERT_EQ(errLineCount, 2);
  ui::click(directIOHndl, DIRECTIO_CLOSE_BUTTON);
  EXPECT_EQ(directIOHndl, 0);
  EXPECT_FALSE(ui::isDimmed(handle, MAIN_EXIT_BUTTON));

  ui::click(handle, MAIN_DIRECTIO_BUTTON);
  ASSERT_GT(directIOHndl, 0);
  EXPECT_EQ(errLineCount, 0);
  EXPECT_THAT(errorLines(), IsEmpty());
}

}  // namespace
}  // namespace ardwin_test
