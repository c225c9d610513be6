#pragma once
// Event scripts: the owner's macro scripts that run when something happens in the program.
//
// They live in "kiv.events" in the options folder, in the template format: one section per
// event ("connected", "request", "download name", ...) or per timer ("every 5 minutes",
// "at 14:05", see eventTimers.h). The main section is unused. A section's text is expanded
// with the macro engine when its event occurs; most events ignore the output and act through
// the commands the script runs (a disconnection reason, the log, variables), a few use it.
//
// Once installEventScripts has run, the request handling reaches the scripts through
// eventHooks().run (scripting/eventHooks.h). The program calls checkEvents and runTimers once a
// second, in that order; a changed file is picked up there, a deleted one is not (the last
// loaded scripts stay).
//
// Main thread only. Scripts run to completion; a script that lets pending messages run (a
// dialog, a captured program) may see other events run meanwhile, so nothing here keeps
// pointers into the events template across a script.

#include "scripting/macroData.h"

#include <string>
#include <string_view>

namespace kiv {

struct TconnData;
class Ttpl;

// The parsed events file; empty until the first load.
Ttpl& eventsTemplate();
// "kiv.events" in the options folder.
std::string eventsFilePath();

// Start-up: empties the scripts and the remembered file time, forgets the "at" timers' last
// runs and points eventHooks().run at the scripts: runConnectionEvent for a connection and for
// "server start"/"server stop", runEvent for the rest; "start", "quit" and "on macro rename"
// run without a connection even when one is given. A script's failure is logged and gives "".
// Calling it again starts afresh (tests).
void installEventScripts();
// End of start-up: loads the events file (as the first checkEvents would) and runs "start".
void startEventScripts();

// Reads the events file (a missing one reads as empty) into eventsTemplate.
void loadEvents();
// Once a second: reloads the events file when it exists and is newer than the last load.
void checkEvents();

// An event without a connection ("start", "quit", timers): the section `name` run as a script
// in the events template, with "%event%" added to the symbols. Blank sections cost nothing.
std::string runEvent(std::string_view name, const TsymbolTable& symbols = {});

// An event raised while serving the connection `data` (null for "server start" and "server
// stop", which run with no context). The script sees the connection, its request variables and
// an item: during an upload event a temporary node for the uploaded file, placed in the target
// folder, with that folder as `folder`; otherwise the node of the current reply, with its
// parent as `folder`.
std::string runConnectionEvent(std::string_view name, TconnData* data, const TsymbolTable& symbols = {});

// The naming events ("download name", "upload name", "archive name"): the script's output made
// fit for a file name (line breaks and tabs dropped, trimmed, control characters and
// " * / < > ? | made "_"). "" means the program keeps its own name. Backslashes are kept: the
// upload code takes a result holding one as a path, after its own validity check.
// A name an event script proposed for a download, made safe for a Content-Disposition header
// and for the client's disk: tabs and line breaks go, the rest is trimmed, and control bytes,
// double quotes and * / < > ? | become "_". Pure; "" stays "".
std::string cleanDownloadName(std::string_view proposed);

std::string runNamingEvent(std::string_view name, TconnData& data, const TsymbolTable& symbols = {});

// Once a second, after checkEvents: runs the timer sections that are due. `uptimeSeconds` is
// the number of whole seconds the program timer has counted since start-up.
void runTimers(long long uptimeSeconds);

// "Edit event scripts...": the events file, created with a help line when it does not exist;
// "" when it cannot be written.
std::string eventsFileForEditing();
// eventsFileForEditing, then opens it in the template editor (setting `tpl-editor`) when one
// is set, else with the desktop's handler. False when nothing could be opened.
bool editEventsFile();
// Where the help line of a new events file points the owner.
std::string& eventsHelpAddress();
// The line a new events file starts with.
std::string eventsHelpLine();

} // namespace kiv
