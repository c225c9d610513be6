#pragma once
// Deleting the items a visitor selected on a folder page. A folder page's POST with
// action=delete names the items in "selection" lines; each one the visitor may delete goes to
// the Trash together with its ".md5" and ".comment" companions (deleted outright when the Trash
// refuses), and its line leaves the folder's comment file. The visitor is never told the
// outcome; the log is. The folder page is then served as usual.
//
// Main thread only. The event scripts "file deleting" and "file deleted" run for every item.
namespace kiv {

class Tfile;
struct TconnData;

// The delete action for the folder `f`: does nothing unless the request is a POST with
// action=delete and the connection's account may delete in `f`.
void deleteAction(TconnData& data, Tfile& f);

// Installs deleteAction into dispatchHooks(). Called once at start-up.
void installDeletionHook();

} // namespace kiv
