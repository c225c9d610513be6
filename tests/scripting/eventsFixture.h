#pragma once

// For the event-script tests: the program-template fixture's temporary options folder, with
// the scripts installed afresh and the hooks put back afterwards.

#include "scripting/eventHooks.h"
#include "scripting/events.h"
#include "templatesFixture.h"

#include <string>

namespace kiv {

class TeventsTest : public TtemplatesTest {
protected:
    void SetUp() override {
        TtemplatesTest::SetUp();
        installEventScripts();
    }
    void TearDown() override {
        installEventScripts();
        eventHooks().run = nullptr;
        TtemplatesTest::TearDown();
    }

    // Writes the events file and loads it as the once-a-second check would.
    void events(const std::string& text) {
        put("kiv.events", text);
        checkEvents();
    }
};

} // namespace kiv
