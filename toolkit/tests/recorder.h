// recorder.h - callbacks that the test panels name, and a fixture around the main test panel.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <vector>

#include "kdui/testing.h"
#include "kdui/toolkit.h"
#include "toolkit_test_uir.h"

inline constexpr const char *kTestUir = "toolkit_test.uir";

struct RecordedEvent {
  int panel;
  int control;
  int event;
  bool operator==(const RecordedEvent &) const = default;
};

inline void PrintTo(const RecordedEvent &e, std::ostream *os) { *os << "{panel " << e.panel << ", control " << e.control << ", event " << e.event << "}"; }

inline const std::vector<RecordedEvent> kNoEvents;

// Every callback of the test panels appends here.
std::vector<RecordedEvent> &recordedEvents();
// Run by OnControl and OnPanel after recording, when set (tests clear it).
std::function<void(const RecordedEvent &)> &afterRecording();

// What DiscardOwnPanel saw of its own panel right after discarding it.
extern int statusAfterOwnDiscard;

// The main test panel, loaded and shown for each test.
class MainPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recordedEvents().clear();
    afterRecording() = nullptr;
    panel = LoadPanel(0, kTestUir, MAIN);
    ASSERT_GT(panel, 0);
    ASSERT_EQ(DisplayPanel(panel), UIE_NO_ERROR);
  }
  void TearDown() override {
    afterRecording() = nullptr;
    DiscardPanel(panel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::vector<RecordedEvent> commitsOf(int control) const { return {{panel, control, EVENT_COMMIT}}; }

  int panel = 0;
};
