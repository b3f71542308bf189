// vxi11::Link against a device that misbehaves, over a socket pair: no
// reply may make the client write past what it asked for, call for ever or
// take a broken reply for a good one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_device.h"
#include "vxi11/client.h"

namespace {

using vxi11::Bytes;
using vxi11::CallStatus;
using vxi11::Link;
using vxi11::Outcome;
using namespace vxi11_testing;

// Only a broken client waits this long: every fake device answers at once.
constexpr Link::Timing kBrief{200, 0, false};

// FakeDevice hands out the client's end once, so call this once per device. The EXPECT here
// reports the error text but doesn't stop the test, and a null link can come back, which is why
// every caller asserts on the result before using it.
std::unique_ptr<Link> linkTo(FakeDevice &device) {
  Outcome outcome;
  std::string error;
  auto link = Link::open(device.clientEnd(), Link::Options{}, &outcome, &error);
  EXPECT_NE(link, nullptr) << error;
  return link;
}

Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

// `first` is taken by value, so the caller's bytes stay as they were and nested calls can build a
// reply from several parts.
Bytes concat(Bytes first, const Bytes &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A big-endian XDR word.
Bytes word(std::uint32_t value) {
  // The casts are needed because narrowing isn't allowed inside braces. 0x7FFFFFF0 gives 7F FF FF
  // F0.
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Drops the four-byte record mark that readReply puts in front, so that a case can cut or split
// the bare record and then mark it again to match, or not to match.
Bytes readRecord(std::uint32_t xid, const std::string &data, long reason) {
  Bytes marked = readReply(xid, bytesOf(data), reason);
  return Bytes(marked.begin() + 4, marked.end());
}

struct HostileRead {
  const char *name;
  FakeDevice::Answer answer;
  CallStatus call;
  // Kept apart from `call`: a device that reports an error has still answered, so such a case
  // expects CallStatus::Ok with the error here.
  Device_ErrorCode error;
  std::string got;    // what the client hands on
  // Shows whether the client loops. An empty reply without a reason must end the read after one
  // call, while two bytes at a time are progress: 16 bytes take 8 calls.
  std::size_t calls;  // device_read calls it made
};

TEST(LinkHostileReplies, AReadTakesNoMoreThanItAskedForAndEndsOnEveryBrokenReply) {
  constexpr std::size_t kRequest = 16;
  const std::string sixtyFour(64, 'X');
  const HostileRead cases[] = {
      {"more data than asked for", [&](const Call &c) { return Reply{readReply(c.header.xid, bytesOf(sixtyFour), vxi11::kReasonEnd)}; }, CallStatus::Ok, vxi11::kNoError,
       std::string(kRequest, 'X'), 1},
      {"a late reply to another call first",
       [](const Call &c) {
         // Both replies go out for a single call. The client has to drop the one whose xid doesn't
         // match and read on, without calling again.
         return Reply{concat(readReply(c.header.xid + 100, bytesOf("stale"), vxi11::kReasonEnd), readReply(c.header.xid, bytesOf("fresh"), vxi11::kReasonEnd))};
       },
       CallStatus::Ok, vxi11::kNoError, "fresh", 1},
      {"only a reply to another call, then the end",
       [](const Call &c) {
         return Reply{readReply(c.header.xid + 1, bytesOf("stale"), vxi11::kReasonEnd), true};
       },
       CallStatus::ConnectionLost, vxi11::kNoError, "", 1},
      {"the reply in three fragments",
       [](const Call &c) {
         Bytes record = readRecord(c.header.xid, "split", vxi11::kReasonEnd);
         // Neither 5 nor 30 is a multiple of four, so both cuts fall inside an XDR word and the
         // record can only be decoded once its fragments are joined.
         Bytes first(record.begin(), record.begin() + 5), second(record.begin() + 5, record.begin() + 30), last(record.begin() + 30, record.end());
         return Reply{concat(concat(marked(first, false), marked(second, false)), marked(last))};
       },
       CallStatus::Ok, vxi11::kNoError, "split", 1},
      {"a fragment cut short, then the end",
       [](const Call &c) {
         Bytes record = readRecord(c.header.xid, "cut", vxi11::kReasonEnd);
         Bytes bytes = marked(record);
         // Cut after marking: the mark still promises six bytes that never come, so the close that
         // follows counts as a lost connection and not as a short record.
         bytes.resize(bytes.size() - 6);
         return Reply{bytes, true};
       },
       CallStatus::ConnectionLost, vxi11::kNoError, "", 1},
      {"a record shorter than its results",
       [](const Call &c) {
         Bytes record = readRecord(c.header.xid, "0123456789", vxi11::kReasonEnd);
         // Cut before marking, so the mark fits and the record arrives whole. Ten data bytes are
         // padded to twelve; without the last eight, four remain behind a length that says ten,
         // and decoding has to fail.
         record.resize(record.size() - 8);
         return Reply{marked(record)};
       },
       CallStatus::Malformed, vxi11::kNoError, "", 1},
      {"a data length past the protocol's bound",
       [](const Call &c) {
         Device_Error noError{};
         Bytes record = successRecord(c.header.xid, reinterpret_cast<xdrproc_t>(xdr_Device_Error), &noError);
         // A read result put together by hand: the encoded Device_Error supplies the error word,
         // then come the reason, a length of 0x7FFFFFF0 and just four bytes of data. The length
         // must be rejected, not believed.
         record = concat(concat(concat(record, word(vxi11::kReasonEnd)), word(0x7FFFFFF0u)), bytesOf("data"));
         return Reply{marked(record)};
       },
       CallStatus::Malformed, vxi11::kNoError, "", 1},
      {"a denied call",
       [](const Call &c) {
         Bytes record;
         vxi11::encodeRpcMismatch(record, c.header.xid);
         return Reply{marked(record)};
       },
       CallStatus::Refused, vxi11::kNoError, "", 1},
      {"nothing and no reason, for ever", [](const Call &c) { return Reply{readReply(c.header.xid, {}, 0)}; }, CallStatus::Ok, vxi11::kIoError, "", 1},
      {"two bytes and no reason, for ever", [](const Call &c) { return Reply{readReply(c.header.xid, bytesOf("ab"), 0)}; }, CallStatus::Ok, vxi11::kNoError, "abababababababab",
       kRequest / 2},
      {"an error with part of an answer", [](const Call &c) { return Reply{readReply(c.header.xid, bytesOf("part"), 0, vxi11::kIoTimeout)}; }, CallStatus::Ok, vxi11::kIoTimeout,
       "part", 1},
  };
  for (const HostileRead &c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevice device(c.answer);
    auto link = linkTo(device);
    ASSERT_NE(link, nullptr);
    // The buffer is larger than the request: whatever lands past it is a
    // write the client never asked for.
    Bytes buffer(4 * kRequest, 0xEE);
    std::size_t got = 0;
    long reason = 0;
    Outcome outcome = link->read(buffer.data(), kRequest, std::nullopt, kBrief, &got, &reason);
    EXPECT_EQ(outcome.call, c.call);
    EXPECT_EQ(outcome.error, c.error);
    // Must be an ASSERT: the next check builds an iterator from `got`, which a wrong count could
    // push past the buffer's end.
    ASSERT_EQ(got, c.got.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(got)), c.got);
    // The longest answer is 64 bytes, just the size of the buffer, so a client that copied all of
    // it would stay inside the buffer and fail here instead of corrupting memory.
    EXPECT_TRUE(std::all_of(buffer.begin() + kRequest, buffer.end(), [](std::uint8_t b) { return b == 0xEE; })) << "written past the request";
    // Closing the link first means that no more calls can come from it when they are counted.
    link.reset();
    EXPECT_EQ(device.calls().size(), c.calls);
  }
}

struct HostileWrite {
  const char *name;
  std::size_t count;  // bytes written, in pieces of the device's 1024
  FakeDevice::Answer answer;
  Device_ErrorCode error;
  // Each piece counts for at most its own size: 3000 bytes go as 1024, 1024 and 952, and a device
  // that claims 5000 for each still yields 3000.
  std::size_t written;
  std::size_t calls;
};

TEST(LinkHostileReplies, AWriteEndsOnADeviceThatTakesNothingAndCountsNoMoreThanItSent) {
  // Call counts: a refused 16-byte message had END on its only piece, so one call is enough; the
  // 4096-byte one needs a second, empty piece to carry END. Taking half leaves 1536, 1024, 512,
  // 256 and so on down to 1, then 0, after 13 calls. The device rounds its half up, or the last
  // byte would never be taken.
  const HostileWrite cases[] = {
      {"takes nothing, for ever", 16, [](const Call &c) { return Reply{writeReply(c.header.xid, 0)}; }, vxi11::kIoError, 0, 1},
      {"takes nothing of a long message, for ever", 4096, [](const Call &c) { return Reply{writeReply(c.header.xid, 0)}; }, vxi11::kIoError, 0, 2},
      {"takes more than it was sent", 3000, [](const Call &c) { return Reply{writeReply(c.header.xid, 5000)}; }, vxi11::kNoError, 3000, 3},
      {"takes half of each piece", 2048, [](const Call &c) { return Reply{writeReply(c.header.xid, (writeCall(c).size + 1) / 2)}; }, vxi11::kNoError, 2048, 13},
  };
  for (const HostileWrite &c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevice device(c.answer);
    auto link = linkTo(device);
    ASSERT_NE(link, nullptr);
    const Bytes message(c.count, 'w');
    std::size_t written = 0;
    Outcome outcome = link->write(message.data(), message.size(), true, kBrief, &written);
    EXPECT_EQ(outcome.call, CallStatus::Ok);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(written, c.written);
    link.reset();
    EXPECT_EQ(device.calls().size(), c.calls);
  }
}

TEST(LinkWrite, PiecesStayWithinTheProtocolsBoundWhateverTheDeviceAnnounces) {
  // A device may announce any maxRecvSize; a piece past the data bound of
  // vxi11.x could not even be encoded.
  FakeDevice device([](const Call &c) { return Reply{writeReply(c.header.xid, writeCall(c).size)}; }, 0xFFFFFFFFu);
  auto link = linkTo(device);
  ASSERT_NE(link, nullptr);
  // One byte over the bound is the shortest message that has to be split, whatever size the device
  // allows.
  const Bytes message(VXI11_MAX_DATA + 1, 'b');
  std::size_t written = 0;
  Outcome outcome = link->write(message.data(), message.size(), true, kBrief, &written);
  EXPECT_TRUE(outcome.ok()) << static_cast<int>(outcome.call) << " " << outcome.error;
  EXPECT_EQ(written, message.size());
  link.reset();
  std::vector<std::size_t> sizes;
  for (const Call &call : device.calls()) sizes.push_back(writeCall(call).size);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{VXI11_MAX_DATA, 1}));
}

// A device_write as the device saw it: its size and whether END came with it.
struct Piece {
  std::size_t size;
  bool end;
  bool operator==(const Piece &) const = default;
};

// Lists the pieces in the order the device answered them. Close the link first, so that the list
// is final.
std::vector<Piece> piecesOf(const FakeDevice &device) {
  std::vector<Piece> pieces;
  for (const Call &call : device.calls()) {
    WriteCall write = writeCall(call);
    // Tests the END bit alone, so other flags in the same word don't matter.
    pieces.push_back({write.size, (write.flags & vxi11::kFlagEnd) != 0});
  }
  return pieces;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Piece's namespace. A
// failed comparison then prints pieces as 1024 or 0+END.
void PrintTo(const Piece &piece, std::ostream *out) { *out << piece.size << (piece.end ? "+END" : ""); }

TEST(LinkWrite, AMessageRefusedPartWayStillEndsSoThatTheNextArrivesWhole) {
  struct Case {
    const char *name;
    std::size_t count;
    bool end;
    // A plain function pointer, so the lambdas assigned to it can't capture anything.
    Bytes (*refusal)(std::uint32_t xid);
    Device_ErrorCode error;
    std::vector<Piece> pieces;
  };
  auto timedOut = [](std::uint32_t xid) { return writeReply(xid, 0, vxi11::kIoTimeout); };
  auto tookNothing = [](std::uint32_t xid) { return writeReply(xid, 0); };
  // After a refusal the device still holds an open message, so the client closes it with an empty
  // END piece. It sends none if the refused piece already had END, as with the second half of 2048
  // bytes, or if the caller didn't ask for END.
  const Case cases[] = {
      {"the second of four pieces timed out", 4096, true, timedOut, vxi11::kIoTimeout, {{1024, false}, {1024, false}, {0, true}}},
      {"nothing taken of the second of four pieces", 4096, true, tookNothing, vxi11::kIoError, {{1024, false}, {1024, false}, {0, true}}},
      {"the last piece refused: it carried END", 2048, true, timedOut, vxi11::kIoTimeout, {{1024, false}, {1024, true}}},
      {"no END asked for", 4096, false, timedOut, vxi11::kIoTimeout, {{1024, false}, {1024, false}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The device's function holds this by reference, so it is declared before the device and
    // outlives it. It starts again at 0 for each case.
    int piece = 0;
    // The device takes the first piece and refuses the second; an END piece
    // that follows is taken (it carries nothing).
    FakeDevice device([&](const Call &call) {
      const int index = piece++;
      return Reply{index == 1 ? c.refusal(call.header.xid) : writeReply(call.header.xid, writeCall(call).size)};
    });
    auto link = linkTo(device);
    ASSERT_NE(link, nullptr);
    const Bytes message(c.count, 'm');
    std::size_t written = 0;
    Outcome outcome = link->write(message.data(), message.size(), c.end, kBrief, &written);
    EXPECT_EQ(outcome.call, CallStatus::Ok);
    EXPECT_EQ(outcome.error, c.error);
    // Only the first piece counts: the refused one adds nothing, and neither does the empty END
    // piece.
    EXPECT_EQ(written, 1024u);
    // An error reported by the device is no reason to give up the connection; the link can still
    // carry the next message.
    EXPECT_FALSE(link->lost());
    link.reset();
    EXPECT_EQ(piecesOf(device), c.pieces);
  }
}

TEST(LinkRead, ReadsOnPastRepliesTheDeviceCutShortUntilAReasonOrTheSize) {
  // A device that holds one answer and sends at most 1000 bytes of it per
  // reply; a reply cut there gives no reason.
  constexpr std::size_t kCap = 1000;
  std::string answer;
  // The alphabet repeats every 26 letters and 1000 isn't a multiple of 26, so a reply that was
  // lost, repeated or stored at the wrong offset changes the text.
  for (int i = 0; i < 2500; ++i) answer += static_cast<char>('a' + i % 26);
  struct Case {
    std::size_t request;
    std::string got;
    long reason;
    std::vector<std::size_t> requests;  // the requestSize of each device_read
  };
  // For 3000 bytes the replies bring 1000, 1000 and 500, the last with END, and each request asks
  // for what is still missing. For 2000 the second reply fills its request of 1000 exactly and
  // gives the request count as its reason.
  const Case cases[] = {
      {3000, answer, vxi11::kReasonEnd, {3000, 2000, 1000}},
      {2000, answer.substr(0, 2000), vxi11::kReasonRequestCount, {2000, 1000}},
      {500, answer.substr(0, 500), vxi11::kReasonRequestCount, {500}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    std::size_t sent = 0;
    FakeDevice device([&](const Call &call) {
      const std::size_t request = readRequestSize(call);
      // `sent` never exceeds the answer's size, so the subtraction can't wrap around.
      const std::size_t count = std::min({request, kCap, answer.size() - sent});
      Bytes data(answer.begin() + static_cast<long>(sent), answer.begin() + static_cast<long>(sent + count));
      sent += count;
      // Relies on `sent` already including this reply, or the last piece would go out without END.
      // A reply cut at kCap gives 0: 1000 bytes for a request of 3000 neither end the answer nor
      // fill the request.
      long reason = (sent == answer.size() ? vxi11::kReasonEnd : 0) | (count == request ? vxi11::kReasonRequestCount : 0);
      return Reply{readReply(call.header.xid, data, reason)};
    });
    auto link = linkTo(device);
    ASSERT_NE(link, nullptr);
    std::string buffer(c.request, '\0');
    std::size_t got = 0;
    long reason = 0;
    Outcome outcome = link->read(reinterpret_cast<std::uint8_t *>(buffer.data()), c.request, std::nullopt, kBrief, &got, &reason);
    EXPECT_TRUE(outcome.ok());
    // Drops the unused zero bytes, so that the comparison covers only what was read.
    buffer.resize(got);
    // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing thousands of letters.
    EXPECT_TRUE(buffer == c.got) << got << " bytes";
    EXPECT_EQ(reason, c.reason);
    link.reset();
    std::vector<std::size_t> requests;
    for (const Call &call : device.calls()) requests.push_back(readRequestSize(call));
    EXPECT_EQ(requests, c.requests);
  }
}

}  // namespace
