// The program's settings as they live in memory while it runs. Every subsystem reads (and the
// management interface writes) these fields directly; the options text that persists them is
// built and read by optionsText.h. Fields follow the order of the keys in the options text, and
// each one's initialiser is the value of a fresh installation.
//
// Ownership: one instance, reached through settings(); it belongs to the main thread like the
// rest of the program, so there are no locks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kiv {

// The window's normal (not maximised) position; all zeroes means "never saved".
struct Trect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Trect&) const = default;
};

// One column of the connections list, in display order.
struct TconnColumn {
    std::string caption;
    int width = 0;
    bool operator==(const TconnColumn&) const = default;
};

// A file mask shown with an icon image. Image numbers above userImageBase are the user's own
// images, whose data travels in Tsettings::userImages.
struct TiconMask {
    std::string mask;
    int image = 0;
    bool operator==(const TiconMask&) const = default;
};

constexpr int userImageBase = 9999;

// File mask and MIME type alternating, the table the server starts with.
const std::vector<std::string>& builtinMimeTypes();
// The columns of the connections list with their initial widths.
const std::vector<TconnColumn>& builtinConnColumns();
// "*.htm;*.html;*.jpg;..." — what opens in the browser instead of downloading.
extern const char* const defaultOpenInBrowser;
// "%ip%", "Uptime: %uptime%", "Downloads: %downloads%" joined by CR.
extern const char* const defaultTrayMessage;

struct Tsettings {
    bool active = true;
    bool only1Instance = true;
    Trect window;
    bool windowMax = false;
    bool easy = true;
    std::string port;
    double filesBoxRatio = 0;
    int64_t logMaxLines = 2000;
    bool logReadOnly = true;
    std::string logFileName;
    std::string logFontName;
    int64_t logFontSize = 0;
    bool logDate = false;
    bool logTime = true;
    bool logOnlyServed = true;
    bool logServerStart = false;
    bool logServerStop = false;
    bool logConnections = false;
    bool logDisconnections = false;
    bool logBytesSent = false;
    bool logBytesReceived = false;
    bool logReplies = false;
    bool logRequests = true;
    bool logDeletions = true;
    bool logFullDownloads = true;
    bool logDumpRequest = false;
    bool logBrowsing = true;
    bool logIcons = false;
    bool logProgress = false;
    bool logBanned = false;
    bool logOthers = true;
    bool logFileTabbed = false;
    std::string logApacheFormat;
    std::string tplFile;
    std::string tplEditor;
    bool deleteDontAsk = false;
    bool freeLogin = false;
    bool confirmExit = false;
    bool keepBakUpdating = false;
    bool includePwdInPages = false;
    std::string ip;
    std::vector<std::string> customIp;
    std::string listenOn;
    std::string externalIpServer;
    // The plain update URL; only the options text keeps its password part protected.
    std::string dynamicDnsUpdater;
    std::string dynamicDnsUser;
    std::string dynamicDnsHost;
    bool searchBetterIp = true;
    bool startMinimized = false;
    int64_t connectionsHeight = 0;
    int64_t filesStayFlaggedForMinutes = 0;
    bool autoSaveVfs = false;
    bool foldersBefore = true;
    bool linksBefore = true;
    bool useCommentAsRealm = true;
    bool getrightTemplate = true;
    bool saveOptionsOnExit = true;
    bool dontIncludePortInUrl = false;
    bool persistentConnections = true;
    bool modalOptions = true;
    bool beepOnFlash = false;
    bool preventLeeching = true;
    bool deletePartialUploads = false;
    std::string renamePartialUploads;
    bool enableMacros = true;
    bool useSystemIcons = true;
    bool minimizeToTray = true;
    bool trayIconForEachDownload = true;
    bool showMainTrayIcon = true;
    bool alwaysOnTop = false;
    bool quitDontAsk = false;
    bool supportDescriptIon = true;
    bool oemDescriptIon = false;
    bool enableFingerprints = true;
    bool saveFingerprints = false;
    int64_t autoFingerprint = 0;
    bool encodePwdUrl = true;
    bool stopSpiders = true;
    bool backupSaving = true;
    bool recursiveListing = true;
    bool sendKivIdentifier = true;
    bool listHiddenFiles = false;
    bool listSystemFiles = false;
    bool listProtectedItems = false;
    bool enableNoDefault = false;
    bool browseLocalhost = true;
    std::string addFolderDefault;
    std::string defaultSorting;
    std::string lastDialogFolder; // set to the current folder at start-up
    int64_t autoSaveVfsEvery = 0; // seconds, 0 = off
    int64_t autoSaveCfgEvery = 0; // seconds, 0 = off
    double lastUpdateCheck = 0;   // days since 1899-12-30
    std::string allowedReferer;
    std::string forwardedMask = "127.0.0.1";
    std::string trayShows = "downloads";
    std::string trayMessage = defaultTrayMessage; // line breaks are CR
    double speedLimit = -1;                       // KB/s, negative = off
    double speedLimitIp = -1;
    int64_t maxIps = 0;
    int64_t maxIpsDownloading = 0;
    int64_t maxConnections = 0;
    int64_t maxConnectionsByIp = 0;
    int64_t maxContemporaryDls = 0;
    int64_t maxContemporaryDlsIp = 0;
    std::string loginRealm;
    std::string openInBrowser = defaultOpenInBrowser;
    std::string flashOn = "download";
    int64_t graphRate = 10;
    int64_t graphSize = 0;
    bool graphVisible = true;
    int64_t noDownloadTimeout = 0;   // minutes, 0 = off
    int64_t connectionsTimeout = 60; // seconds, 0 = never
    bool noReplyBan = false;
    // Kept in its stored form until the ban list reader is installed (see optionsHooks.h).
    std::string banList;
    std::string lastFileOpen;
    bool reloadOnStartup = true;
    bool httpsUrl = false;
    bool findExternalOnStartup = false;
    bool encodeNonAscii = true;
    bool encodeSpaces = true;
    std::vector<std::string> userMimeTypes = builtinMimeTypes(); // mask, type, mask, type...
    bool inBrowserIfMime = false;
    std::vector<TiconMask> iconMasks;
    std::map<int, std::string> userImages; // image number -> image data (unpacked)
    std::vector<std::string> address2name; // name, mask, name, mask...
    std::vector<std::string> recentFiles;
    std::vector<std::string> trustedFiles;
    bool leaveDisconnectedConnections = false;
    // Kept in its stored form until the account list reader is installed (see optionsHooks.h).
    std::string accounts;
    bool trayInsteadOfQuit = false;
    bool compressedBrowsing = true;
    bool useIsoDateFormat = false;
    bool hints4newcomers = true;
    bool saveTotals = true;
    bool logToolbarExpanded = false;
    bool numberFilesOnUpload = true;
    std::string doNotLogAddress;
    std::string lastExternalAddress;
    int64_t minDiskSpace = 0; // MB
    int64_t outTotal = 0;     // bytes
    int64_t inTotal = 0;      // bytes
    int64_t hitsTotal = 0;
    int64_t downloadsTotal = 0;
    int64_t uploadTotal = 0;
    bool manyItemsWarning = true;
    bool loadSingleCommentFiles = true;
    bool copyUrlOnStart = false;
    std::vector<TconnColumn> connectionsColumns = builtinConnColumns();
    bool autoComment = false;
    bool updateDaily = true;
    bool testerUpdates = false;
    bool copyUrlOnAddition = true;
    std::vector<std::string> ipServices;
    double ipServicesTime = 0; // days since 1899-12-30
    bool updateAutomatically = false;
    bool preventStandby = false;
    std::vector<std::string> ipsEverConnected;
};

// The one instance the program runs with.
Tsettings& settings();

} // namespace kiv
