// Builds the page of one real folder with the default template, a given number of times, and
// prints the bytes it made: for counting the instructions of the page builder alone, e.g.
//   valgrind --tool=callgrind --toggle-collect='kiv::getFolderPage*' build/bench/pageBuilder DIR 20
// and dividing the total by the number of pages. The request is an anonymous one without query.

#include "handling/connData.h"
#include "handling/folderPage.h"
#include "scripting/symbols.h"
#include "scripting/templates.h"
#include "vfs/tree.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: pageBuilder FOLDER [PAGES]\n", stderr);
        return 2;
    }
    const int pages = argc > 2 ? std::atoi(argv[2]) : 1;
    kiv::initTemplates();
    kiv::vfs().reset();
    kiv::Tfile& folder = kiv::rootNode()->addChild(kiv::createFile(argv[1]))->file();
    kiv::TconnData conn;
    std::size_t bytes = 0;
    for (int i = 0; i < pages; ++i)
        bytes += kiv::getFolderPage(&folder, &conn, *kiv::mainTemplate()).size();
    std::printf("%d pages, %zu bytes\n", pages, bytes);
    return 0;
}
