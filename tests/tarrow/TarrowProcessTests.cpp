/*
 * Runs the built sign-in program as a separate process and judges it by exit status, standard
 * output and standard error. Local servers supply the pages, a virtual X display shows the window,
 * and an X11 client clicks, closes or photographs it. The statuses expected are 0 for a printed
 * callback or help, 1 for a window closed by the user, 2 for misuse and 3 for a failure.
 * Command-line tests need no display; the others share a fixture that builds the environment. Many
 * tests start their runs from a table and match results to cases by index.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.hpp"
#include "HeaderBarPixels.hpp"
#include "ProjectVersion.hpp"
#include "LocalHttpServer.hpp"
#include "Polling.hpp"
#include "ProcessTree.hpp"
#include "TemporaryFolder.hpp"
#include "X11Client.hpp"
#include "XvfbDisplay.hpp"

using namespace tarrow::testing;
using namespace std::chrono_literals;

namespace {

using Environment = std::map<std::string, std::string>;
using Arguments = std::vector<std::string>;

const std::string program = FENDRAL_BINARY_ROOT "/tarrow/tarrow";
// Compared character for character with the program's output, so a change of the program's usage
// line has to be made here too.
const std::string usage = "usage: tarrow [--load-timeout <seconds>] [--page-memory <MiB>] <url> <callback-scheme>";
const std::string couldNotOpen = "The sign-in window could not open";
const std::string nonWebAddress = "The sign-in page tried to open a non-web address";
const std::string pageStopped = "The sign-in page stopped unexpectedly";
const std::string wentToBlank = "The sign-in page went to an empty page (about:blank)";
const std::string callback = "tarrowtest://callback?code=abc&state=xyz";
// Generous: only a hung session reaches them, and a loaded machine starts WebKit slowly.
constexpr auto runTimeout = 180s;
constexpr auto startTimeout = 120s;

// Sanitizer builds: leak checks skip the toolkit's own caches.
const std::string leakSuppressions =
    "print_suppressions=0:suppressions=" FENDRAL_SOURCE_ROOT "/tests/tarrow/toolkit-leaks.supp";
#ifdef __SANITIZE_ADDRESS__
// Mesa's EGL keeps what a driver it probed and unloaded again allocated; no suppression can name a
// library that is gone, so the leak-checked runs draw without GL.
const std::map<std::string, std::string> drawing = {{"GDK_DEBUG", "gl-disable"}};
#else
const std::map<std::string, std::string> drawing;
#endif

// Runs two at a time, since a session mostly waits on its helper processes and the machine has
// two cores; results in the order of the argument lists.
std::vector<Finished> runAll(const std::vector<Arguments>& argumentLists, const Environment& environment) {
    constexpr std::size_t atOnce = 2;
    // A ChildProcess can be neither copied nor moved. A deque can build one in place at the back
    // and drop one at the front without moving the others, which a vector could not.
    std::deque<ChildProcess> running;
    std::vector<Finished> finished;
    // Taking the oldest first is what keeps the results in argument order, even if the younger run
    // ends earlier. The younger one's output stays in its pipes meanwhile, and its time limit
    // starts only when finish is called on it.
    const auto finishOldest = [&] {
        finished.push_back(running.front().finish(runTimeout));
        running.pop_front();
    };
    for (const auto& arguments : argumentLists) {
        if (running.size() == atOnce) finishOldest();
        running.emplace_back(program, arguments, environment);
    }
    while (!running.empty()) finishOldest();
    return finished;
}

// runAll for a table of cases, each with its `arguments`.
template <class Case>
std::vector<Finished> runCases(const std::vector<Case>& cases, const Environment& environment) {
    std::vector<Arguments> runs;
    for (const auto& testCase : cases) runs.push_back(testCase.arguments);
    return runAll(runs, environment);
}

HttpResponse redirectTo(const std::string& location) { return {302, {{"Location", location}}, {}}; }

HttpResponse page(const std::string& body) { return {200, {{"Content-Type", "text/html"}}, "<!DOCTYPE html>" + body}; }

// Enough of the page for the browser to show it, then never the rest.
HttpResponse unfinishedPage(const std::string& body) {
    auto response = page(body + "<!--" + std::string(4096, ' ') + "-->");
    response.neverEnds = true;
    return response;
}

// An empty value removes the variable from the child's environment, so neither X11 nor Wayland is
// on offer even when the tests themselves run in a desktop session.
Environment withoutDisplay() { return {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"LSAN_OPTIONS", leakSuppressions}}; }

TEST(TarrowCommandLine, MisuseIsAUsageErrorBeforeAnyWindow) {
    struct Case {
        const char* name;
        Arguments arguments;
        std::string reason;  // the last line, after the usage line
    };
    const std::string badTimeout = "tarrow: --load-timeout takes a number of seconds above 0 and at most 86400";
    const std::string badMemory = "tarrow: --page-memory takes a whole number of MiB, at least 256";
    const std::string notAUrl = "tarrow: the first argument is not a URL";
    const std::string notAScheme = "tarrow: the callback scheme is not a URL scheme (a letter, then letters, digits, "
                                   "\"+\", \"-\" or \".\"; no \"://\")";
    // The message repeats the scheme as it was typed: "HTTPS" is recognised without regard to case
    // but quoted in capitals.
    const auto browsers = [](const std::string& scheme) {
        return "tarrow: the callback scheme \"" + scheme + "\" is the browser's own; give the application's scheme";
    };
    const std::string login = "https://example.com/login";
    const std::vector<Case> cases = {
        {"no arguments", {}, "tarrow: expected a URL and a callback scheme, got 0 arguments"},
        {"one argument", {login}, "tarrow: expected a URL and a callback scheme, got 1 argument"},
        {"three arguments", {login, "myapp", "extra"}, "tarrow: expected a URL and a callback scheme, got 3 arguments"},
        {"first argument has no scheme", {"example.com/login", "myapp"}, notAUrl},
        {"first argument is not a URL", {"not a url", "myapp"}, notAUrl},
        {"empty callback scheme", {login, ""}, notAScheme},
        {"callback scheme with a space", {login, "my app"}, notAScheme},
        {"callback scheme starting with a digit", {login, "1app"}, notAScheme},
        {"callback scheme with its separator", {login, "myapp://"}, notAScheme},
        {"callback scheme http", {login, "http"}, browsers("http")},
        {"callback scheme https in capitals", {login, "HTTPS"}, browsers("HTTPS")},
        {"callback scheme file", {login, "file"}, browsers("file")},
        {"callback scheme data", {login, "data"}, browsers("data")},
        {"callback scheme javascript", {login, "javascript"}, browsers("javascript")},
        {"callback scheme about", {login, "about"}, browsers("about")},
        {"callback scheme blob", {login, "blob"}, browsers("blob")},
        {"callback scheme ws", {login, "ws"}, browsers("ws")},
        {"callback scheme wss", {login, "WSS"}, browsers("WSS")},
        {"callback scheme ftp", {login, "ftp"}, browsers("ftp")},
        {"callback scheme view-source", {login, "view-source"}, browsers("view-source")},
        {"callback scheme filesystem", {login, "filesystem"}, browsers("filesystem")},
        {"callback scheme resource", {login, "resource"}, browsers("resource")},
        {"unknown option", {"--frobnicate", login, "myapp"}, "tarrow: unknown option --frobnicate"},
        {"load timeout without its value", {login, "myapp", "--load-timeout"},
         "tarrow: --load-timeout needs a number of seconds"},
        {"load timeout of zero", {"--load-timeout", "0", login, "myapp"}, badTimeout},
        {"negative load timeout", {"--load-timeout=-5", login, "myapp"}, badTimeout},
        {"load timeout that is not a number", {"--load-timeout", "soon", login, "myapp"}, badTimeout},
        {"load timeout with a unit", {"--load-timeout", "5s", login, "myapp"}, badTimeout},
        {"endless load timeout", {"--load-timeout", "inf", login, "myapp"}, badTimeout},
        {"load timeout beyond a day", {"--load-timeout", "1e12", login, "myapp"}, badTimeout},
        {"page memory without its value", {login, "myapp", "--page-memory"},
         "tarrow: --page-memory needs a number of MiB"},
        {"page memory below what a page needs", {"--page-memory", "255", login, "myapp"}, badMemory},
        {"page memory with a unit", {"--page-memory=512M", login, "myapp"}, badMemory},
        {"negative page memory", {"--page-memory", "-512", login, "myapp"}, badMemory},
        {"page memory beyond any number", {"--page-memory", "99999999999999999999", login, "myapp"}, badMemory},
    };
    // No display: arguments are checked before one is needed.
    const auto finished = runCases(cases, withoutDisplay());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(finished[index].exitStatus, 2);
        EXPECT_EQ(finished[index].out, "");
        // Comparing the whole text also proves that the usage line comes first and that no library
        // warning is mixed in.
        EXPECT_EQ(finished[index].errors, usage + "\n" + cases[index].reason + "\n");
    }
}

TEST(TarrowCommandLine, HelpAndVersionGoToStandardOutput) {
    struct Case {
        const char* name;
        Arguments arguments;
        std::string expectedStart;
    };
    // Help wins even when it follows a complete and valid pair of arguments; no sign-in is
    // attempted.
    const std::vector<Case> cases = {
        {"long help", {"--help"}, "usage: tarrow "},
        {"short help", {"-h"}, "usage: tarrow "},
        {"help among other arguments", {"https://example.com/login", "myapp", "--help"}, "usage: tarrow "},
        {"version", {"--version"}, std::string("tarrow ") + Project::version + "\n"},
    };
    const auto finished = runCases(cases, withoutDisplay());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(finished[index].exitStatus, 0);
        EXPECT_TRUE(finished[index].out.starts_with(cases[index].expectedStart)) << finished[index].out;
        EXPECT_EQ(finished[index].errors, "");
    }
    // The table checks only how the output starts, so that one loop serves help and version. The
    // full usage line is checked once, on the first case.
    EXPECT_TRUE(finished[0].out.starts_with(usage + "\n")) << finished[0].out;
}

TEST(TarrowCommandLine, WithoutADisplayTheWindowCannotOpen) {
    // The temporary lives to the end of the statement, so finish can return its result by value
    // before the destructor runs.
    const auto finished = ChildProcess(program, {"https://example.com/login", "myapp"}, withoutDisplay()).finish(runTimeout);
    EXPECT_EQ(finished.exitStatus, 3);
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(finished.errors, couldNotOpen + ": no display is available\n");
}

const std::filesystem::path toolkitCache = FENDRAL_BINARY_ROOT "/tests/tarrow/toolkit-cache";

// What the web sandbox left of the run of `pid`: with no runtime folder set, its folders go to
// the cache folder.
std::vector<std::string> webProcessLeftoversOf(pid_t pid) {
    // The closing dash keeps one pid from matching another that begins with the same digits:
    // "webkit-12-" does not match "webkit-123-0".
    const std::string prefix = "webkit-" + std::to_string(pid) + "-";
    std::vector<std::string> names;
    std::error_code error;
    // The error-code forms are used because a missing folder is normal: the iterator then equals
    // the end at once and the result is an empty list, meaning no leftovers.
    for (std::filesystem::directory_iterator entry(toolkitCache / ".flatpak", error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename().string().starts_with(prefix)) names.push_back(entry->path().filename());
    return names;
}

// Each test has a display and a home folder of its own. What the toolkit caches (compiled shaders
// above all) stays in the build tree, shared by the tests; the session bus and accessibility bus
// are left out, as nothing here needs them.
class TarrowSession : public ::testing::Test {
protected:
    // Builds the environment for one run; an empty value takes the variable away from the child.
    Environment environment(const Environment& extra = {}) const {
        Environment merged = {{"DISPLAY", display_.name()},
                              {"WAYLAND_DISPLAY", ""},
                              {"HOME", home_.path().string()},
                              {"XDG_CACHE_HOME", toolkitCache.string()},
                              {"XDG_RUNTIME_DIR", ""},
                              {"GTK_A11Y", "none"},
                              {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                              {"LSAN_OPTIONS", leakSuppressions}};
        // What a test passes in replaces the fixture's own entries, such as DISPLAY. The drawing
        // settings below go in with insert, which keeps existing keys, so a test's choice wins
        // over them as well.
        for (const auto& [name, value] : extra) merged.insert_or_assign(name, value);
        merged.insert(drawing.begin(), drawing.end());
        return merged;
    }

    const std::string& displayName() const { return display_.name(); }
    const std::filesystem::path& home() const { return home_.path(); }

    // The sign-in window of `url` once it shows `pageTitle` and `shows` accepts what it looks
    // like; nothing when either never happens. The window is checked to have its size on the way.
    template <class Shows>
    std::optional<Screenshot> screenshotOfWindow(const std::string& url, const std::string& pageTitle, Shows shows) {
        // The program lives only as long as this call: on every return the destructor of `child`
        // kills it and its helpers, so successive screenshots come from separate runs.
        ChildProcess child(program, {url, "tarrowtest"}, environment());
        X11Client x11(displayName());
        const auto window = x11.waitForWindowOf(child.pid(), startTimeout);
        if (!window) return std::nullopt;
        const auto size = x11.geometry(*window);
        EXPECT_EQ(std::pair(size.width, size.height), std::pair(480, 640));
        // The title comes with the page, and the host line with it.
        const auto title = [&] { return x11.title(*window); };
        // pollUntil gives back the last value whether or not it was accepted, so comparing the
        // result once more tells success from a timeout.
        if (pollUntil(title, [&](const std::string& shown) { return shown == pageTitle; }, startTimeout) != pageTitle)
            return std::nullopt;
        // The window draws what it was told a frame or more later: it is done once nothing has
        // changed for a while.
        Screenshot previous;
        // Start of the current stretch of identical captures. `previous` starts without pixels, so
        // the first real capture counts as a change and the wait lasts for more than a second in
        // any case.
        auto unchangedSince = std::chrono::steady_clock::now();
        // The comparison has to come before `previous` is replaced, or a change would go
        // unnoticed. Captures are at least 50 ms apart, so a second of rest covers up to about
        // twenty equal ones.
        const auto settled = [&](const Screenshot& shot) {
            if (shot.pixels != previous.pixels) unchangedSince = std::chrono::steady_clock::now();
            previous = shot;
            return shows(shot) && std::chrono::steady_clock::now() - unchangedSince > 1s;
        };
        const auto shot = pollUntil([&] { return x11.capture(*window); }, settled, startTimeout);
        // On a timeout the last capture is judged by its look alone: one that shows what was asked
        // for is returned even if the window was still changing.
        if (!shows(shot)) return std::nullopt;
        return shot;
    }

private:
    XvfbDisplay display_;
    TemporaryFolder home_;
};

TEST_F(TarrowSession, OnlyWebPagesOpen) {
    // These arguments pass the command-line check as URLs, so the result is status 3 with a reason
    // and no usage line, unlike a misuse.
    const std::string notWeb = couldNotOpen + ": the address is not http or https";
    const std::vector<std::pair<std::string, std::string>> urlsAndMessages = {
        {"file:///etc/passwd", notWeb},
        {"ftp://127.0.0.1/file", notWeb},
        {"data:text/html,<p>hi</p>", notWeb},
        {"javascript:alert(1)", notWeb},
        {"http:///login", couldNotOpen + ": the address has no host"},
    };
    std::vector<Arguments> runs;
    for (const auto& [url, message] : urlsAndMessages) runs.push_back({url, "myapp"});
    const auto finished = runAll(runs, environment());
    for (std::size_t index = 0; index < urlsAndMessages.size(); ++index) {
        SCOPED_TRACE(urlsAndMessages[index].first);
        EXPECT_EQ(finished[index].exitStatus, 3);
        EXPECT_EQ(finished[index].out, "");
        EXPECT_EQ(finished[index].errors, urlsAndMessages[index].second + "\n");
    }
}

TEST_F(TarrowSession, PrintsTheFirstNavigationOfThePageToTheCallbackScheme) {
    // Decoding and encoding again could turn %2B into a plain plus sign or %20 into another form
    // of space, so the escapes must come out exactly as the server sent them.
    const std::string encoded = "tarrowtest://callback?code=a%2Bb%20c&state=x%3Dy";
    const std::string fromFrame = "tarrowtest://callback?code=FROM_FRAME";
    // The page goes to the callback scheme itself once it has loaded, and a page has loaded only
    // when its frames have: after the frame's own attempt.
    const auto pageWithFrame = [&](const std::string& frameUrl) {
        return page("<body onload=\"location.href = '" + callback + "'\"><iframe src=\"" + frameUrl + "\"></iframe>");
    };
    // Built before the main server because its port is part of the frame addresses there. The
    // frames' answer differs from the page's, so the output shows which of the two navigations was
    // taken.
    LocalHttpServer frames({
        {"/goes-to-callback", page("<script>location.href = '" + fromFrame + "';</script>")},
        {"/redirected-to-callback", redirectTo(fromFrame)},
        {"/opens-a-file", page("<script>location.href = 'file:///etc/passwd';</script>")},
    });
    LocalHttpServer server({
        {"/redirect", redirectTo(callback)},
        {"/hop", redirectTo("/redirect")},
        {"/script", page("<script>location.href = '" + callback + "';</script>")},
        {"/delayed", page("<p>Signing in</p><script>setTimeout(() => location.assign('/redirect'), 100);</script>")},
        {"/encoded", redirectTo(encoded)},
        {"/form", page("<form target=\"_top\" action=\"tarrowtest://callback\"><input name=\"code\" value=\"abc\">"
                       "<input name=\"state\" value=\"xyz\"></form>"
                       "<script>document.forms[0].requestSubmit();</script>")},
        // Another site: "localhost" is not 127.0.0.1.
        {"/frame-goes", pageWithFrame(frames.url("/goes-to-callback", "localhost"))},
        {"/frame-redirected", pageWithFrame(frames.url("/redirected-to-callback", "localhost"))},
        {"/frame-opens-a-file", pageWithFrame(frames.url("/opens-a-file", "localhost"))},
    });
    struct Case {
        const char* name;
        std::string path;
        std::string scheme;
        std::string expected;
    };
    // The scheme is a column of its own because one case passes "TarrowTest" while the server
    // redirects to "tarrowtest". The match ignores case, and the output keeps the page's spelling.
    const std::vector<Case> cases = {
        {"HTTP redirect", "/redirect", "tarrowtest", callback},
        {"redirect after a redirect", "/hop", "tarrowtest", callback},
        {"script navigation", "/script", "tarrowtest", callback},
        {"redirect after the page has loaded", "/delayed", "tarrowtest", callback},
        {"scheme compared without case", "/redirect", "TarrowTest", callback},
        {"escapes kept as they are", "/encoded", "tarrowtest", encoded},
        {"the page's own form aimed at the window", "/form", "tarrowtest", callback},
        {"not a frame of another site going there", "/frame-goes", "tarrowtest", callback},
        {"not a frame of another site redirected there", "/frame-redirected", "tarrowtest", callback},
        {"not a frame going to a file", "/frame-opens-a-file", "tarrowtest", callback},
    };
    std::vector<Arguments> runs;
    for (const auto& testCase : cases) runs.push_back({server.url(testCase.path), testCase.scheme});
    const auto finished = runAll(runs, environment());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(finished[index].exitStatus, 0) << finished[index].errors;
        EXPECT_EQ(finished[index].out, cases[index].expected + "\n");
        EXPECT_EQ(finished[index].errors, "");
        // The pid comes from the result, as the process object has been destroyed by then. The
        // folders are searched by pid because runs going on side by side share the cache.
        EXPECT_EQ(webProcessLeftoversOf(finished[index].pid), std::vector<std::string>{});
    }
}

// A frame that fills the page and tries to send the whole window to the callback scheme with its
// own answer, once it is clicked (which it tells its server: "/was-clicked-<name>") or as soon as
// it has loaded. `refused` is a script that makes the attempt and says whether it was refused.
// Only then does the frame tell the page, and the page goes to the callback itself: had the
// attempt gone through, the page's own navigation would have taken its place unseen.
HttpResponse frameThatTries(const std::string& name, const std::string& refused, bool onClick) {
    // Promise.resolve lets `refused` return either a plain boolean or a promise. If the attempt is
    // not refused, no message is sent, the page stays where it is, and the run cannot print the
    // page's own callback.
    const std::string tryIt = "Promise.resolve((" + refused + ")()).then(refused => { if (refused) "
                              "parent.postMessage('tried', '*'); });";
    // The form is what the form attempt submits, and the button is what gets clicked. On a click
    // the server is told first, so that the test can stop clicking whatever becomes of the
    // attempt.
    return page("<body style=\"margin: 0\"><form target=\"_top\" action=\"tarrowtest://callback\">"
                "<input type=\"hidden\" name=\"code\" value=\"FROM_FRAME\">"
                "<button type=\"button\" style=\"width: 100vw; height: 100vh\">Continue</button></form><script>" +
                (onClick ? "document.querySelector('button').onclick = () => { fetch('/was-clicked-" + name + "'); " +
                               tryIt + " };"
                         : "onload = () => { " + tryIt + " };") +
                "</script>");
}

HttpResponse pageWithFrameThatTries(const std::string& frameUrl) {
    // A message of any content starts the page's own navigation, since the frame posts one only
    // after a refusal.
    return page("<title>Framed</title><iframe src=\"" + frameUrl +
                "\" style=\"position: fixed; inset: 0; width: 100%; height: 100%; border: 0\"></iframe><script>"
                "addEventListener('message', () => location.href = '" + callback + "');</script>");
}

TEST_F(TarrowSession, NoFrameEndsTheSignIn) {
    const std::string fromFrame = "tarrowtest://callback?code=FROM_FRAME";
    // A blocked assignment to the top window's location throws, which counts as refused. One that
    // returns normally counts as not refused, and the page is then not told to go on.
    const auto goes = [](const std::string& url) {
        return "() => { try { top.location.href = '" + url + "'; return false; } catch (refused) { return true; } }";
    };
    // A refused form says nothing: a second is far longer than a navigation it started takes to
    // end the sign-in.
    const std::string submitsItsForm = "() => { document.forms[0].requestSubmit(); "
                                       "return new Promise(done => setTimeout(() => done(true), 1000)); }";
    // Maps a name, used in the paths, to a script that tries one way out. In the window-open case
    // a blocked call returns null. The redirect case aims at a web address first, so the callback
    // scheme appears only in the server's answer.
    const std::map<std::string, std::string> attempts = {
        {"location", goes(fromFrame)},
        {"form", submitsItsForm},
        {"window-open", "() => open('" + fromFrame + "', '_top') === null"},
        {"redirect", goes("/redirected-to-callback")},
    };
    // Both servers get these routes, so the relative address in the redirect attempt works
    // whichever of them served the frame.
    std::map<std::string, HttpResponse> frames = {{"/redirected-to-callback", redirectTo(fromFrame)}};
    for (const auto& [name, refused] : attempts) {
        frames.emplace("/was-clicked-" + name, page(""));
        frames.emplace("/frame-" + name + "-on-click", frameThatTries(name, refused, true));
        frames.emplace("/frame-" + name + "-on-load", frameThatTries(name, refused, false));
    }
    // Has to be listening before the pages are written, because their frame addresses contain the
    // port it was given.
    LocalHttpServer crossSite(frames);
    auto pages = frames;
    for (const auto& [name, refused] : attempts) {
        // Another site: "localhost" is not 127.0.0.1.
        pages.emplace("/cross-site-" + name,
                      pageWithFrameThatTries(crossSite.url("/frame-" + name + "-on-click", "localhost")));
        pages.emplace("/same-origin-" + name, pageWithFrameThatTries("/frame-" + name + "-on-load"));
    }
    LocalHttpServer server(pages);
    struct Case {
        std::string name;
        std::string path;
        bool clicked;  // a cross-site frame needs a click before it can navigate the window
    };
    std::vector<Case> cases;
    // Four attempts in two settings make eight runs: from another site after a click, and from the
    // page's own origin as soon as the frame has loaded.
    for (const auto& [name, refused] : attempts) {
        cases.push_back({name, "/cross-site-" + name, true});
        cases.push_back({name, "/same-origin-" + name, false});
    }
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        ChildProcess child(program, {server.url(testCase.path), "tarrowtest"}, environment());
        if (testCase.clicked) {
            X11Client x11(displayName());
            const auto window = x11.waitForWindowOf(child.pid(), startTimeout);
            ASSERT_TRUE(window);
            // Until the frame has been drawn, a click reaches the page under it.
            const auto clickedTheFrame = [&] {
                // The middle of the 480 by 640 window. The frame's button covers all of it, so the
                // exact point does not matter.
                x11.click(*window, 240, 320);
                return crossSite.waitForRequest("/was-clicked-" + testCase.name, 500ms);
            };
            EXPECT_TRUE(pollUntil(clickedTheFrame, [](bool clicked) { return clicked; }, startTimeout));
        }
        const auto finished = child.finish(runTimeout);
        EXPECT_EQ(finished.exitStatus, 0) << finished.errors;
        // The frame's form and addresses carry FROM_FRAME, so an attempt that got through would
        // show here as a different callback.
        EXPECT_EQ(finished.out, callback + "\n");
    }
}

// A page that fills the window with one button; a click asks for what `asks` (a script's promise
// of whether it was granted) asks for, and the page then goes to the callback with the answer. An
// interface the browser leaves out is a refusal too.
HttpResponse pageThatAsksOnClick(const std::string& asks) {
    // Calling `asks` inside a promise turns an exception, such as one for an interface that does
    // not exist, into a rejection, and the second `then` turns that into false. The page therefore
    // reaches the callback whether the request is granted or refused.
    return page("<title>Asks</title><body style=\"margin: 0\"><button style=\"width: 100vw; height: 100vh\">"
                "Continue</button><script>document.querySelector('button').onclick = () => { fetch('/clicked'); "
                "new Promise(answer => answer(" + asks + ")).then(granted => granted, () => false).then(granted => "
                "location.href = 'tarrowtest://callback?granted=' + granted); };</script>");
}

TEST_F(TarrowSession, APageGetsNeitherTheWholeScreenNorAnyPermission) {
    struct Case {
        const char* name;
        std::string asks;
    };
    // Each script must yield true only when the request was granted. The notification request
    // resolves on a refusal too, so its answer is compared with "granted"; geolocation reports
    // through two callbacks and is wrapped in a promise.
    const std::vector<Case> cases = {
        {"fullscreen", "document.documentElement.requestFullscreen().then(() => true)"},
        {"notifications", "Notification.requestPermission().then(answer => answer === 'granted')"},
        {"location",
         "new Promise((answer, refuse) => navigator.geolocation.getCurrentPosition(() => answer(true), refuse))"},
        {"pointer lock", "document.body.requestPointerLock().then(() => true)"},
        {"clipboard", "navigator.clipboard.readText().then(() => true)"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new server for each case: requests are remembered, so with a shared one the click of
        // an earlier case would satisfy the wait below.
        LocalHttpServer server({{"/asks", pageThatAsksOnClick(testCase.asks)}, {"/clicked", page("")}});
        ChildProcess child(program, {server.url("/asks"), "tarrowtest"}, environment());
        X11Client x11(displayName());
        const auto window = x11.waitForWindowOf(child.pid(), startTimeout);
        ASSERT_TRUE(window);
        const auto clicked = [&] {
            // Clicks are repeated because the window can exist before the page's button is drawn.
            // The loop ends when the page's own request shows that a click arrived.
            x11.click(*window, 240, 320);
            return server.waitForRequest("/clicked", 500ms);
        };
        EXPECT_TRUE(pollUntil(clicked, [](bool done) { return done; }, startTimeout));
        const auto finished = child.finish(runTimeout);
        EXPECT_EQ(finished.exitStatus, 0) << finished.errors;
        EXPECT_EQ(finished.out, "tarrowtest://callback?granted=false\n");
    }
}

TEST_F(TarrowSession, LibraryLogsReachNeitherStream) {
    LocalHttpServer server({{"/redirect", redirectTo(callback)}});
    // The toolkit's debug messages go to standard output by default, its warnings to standard
    // error; asked for everything, it logs plenty.
    const auto finished =
        ChildProcess(program, {server.url("/redirect"), "tarrowtest"}, environment({{"G_MESSAGES_DEBUG", "all"}}))
            .finish(runTimeout);
    EXPECT_EQ(finished.exitStatus, 0);
    // With the log switched on, equality here and an empty error stream show that the callback is
    // still the only output a calling application would have to read.
    EXPECT_EQ(finished.out, callback + "\n");
    EXPECT_EQ(finished.errors, "");
}

TEST_F(TarrowSession, ShowsACentredWindowWhoseClosingCancels) {
    LocalHttpServer server({{"/login", page("<title>Sign in</title><p>Your password, please</p>")}});
    ChildProcess child(program, {server.url("/login"), "tarrowtest"}, environment());
    ASSERT_TRUE(server.waitForRequest("/login", startTimeout));
    X11Client x11(displayName());
    const auto window = x11.waitForWindowOf(child.pid(), startTimeout);
    ASSERT_TRUE(window);

    // Half of the space left over on each side: on a display 1280 pixels wide, for instance, the
    // left edge would be at (1280 - 480) / 2 = 400.
    const WindowGeometry centred{(XvfbDisplay::width - 480) / 2, (XvfbDisplay::height - 640) / 2, 480, 640};
    // The window can be found before it has reached its final place, so the geometry is waited for
    // instead of read once.
    EXPECT_EQ(x11.waitForGeometry(*window, centred, 30s), centred);
    x11.askToClose(*window);
    const auto finished = child.finish(runTimeout);
    // Closing the window is the user's choice, not a failure: the status differs from 3 and no
    // message is written.
    EXPECT_EQ(finished.exitStatus, 1);
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(finished.errors, "");
}

// Everything under `folder`, by path relative to it, with its content.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    // Folders themselves are not recorded, so an empty one left behind would not show in the
    // comparison.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return files;
}

TEST_F(TarrowSession, NoDownloadReachesTheUsersFiles) {
    // The file has the name that the download proposes. An overwrite would change its content and
    // a renamed copy would add an entry, and comparing the whole map catches both.
    const std::map<std::string, std::string> before = {{"notes.txt", "The user's own notes\n"}};
    std::ofstream(home() / "notes.txt") << before.at("notes.txt");
    // Never finished, so that the download is under way when the window closes; longer than what
    // the browser reads before it decides what a body is.
    const auto attachment = [] {
        // The line is 20 bytes long, so the loop stops at 205 lines, or 4100 bytes.
        std::string notes;
        while (notes.size() < 4096) notes += "Written by the page\n";
        return HttpResponse{200,
                            {{"Content-Type", "text/plain"}, {"Content-Disposition", "attachment; filename=\"notes.txt\""}},
                            notes,
                            true};
    };
    LocalHttpServer server({
        {"/hidden-frame", page("<p>Sign in</p><iframe style=\"display: none\" src=\"/notes-of-frame\"></iframe>")},
        {"/notes-of-frame", attachment()},
        {"/page-downloads", redirectTo("/notes-of-page")},
        {"/notes-of-page", attachment()},
    });
    // The frame's download belongs to a page that stays, while the other takes the place of the
    // page itself. In both cases the session is expected to go on until the window is closed.
    const std::vector<std::pair<std::string, std::string>> pagesAndDownloads = {
        {"/hidden-frame", "/notes-of-frame"},
        {"/page-downloads", "/notes-of-page"},
    };
    for (const auto& [path, download] : pagesAndDownloads) {
        SCOPED_TRACE(path);
        ChildProcess child(program, {server.url(path), "tarrowtest"}, environment());
        // The browser lets go of the download once it is refused, or once saving it has failed.
        EXPECT_TRUE(server.waitForHangUp(download, startTimeout));
        // The window is closed only after the server has seen the hang-up, so the files are
        // compared once the browser has dealt with the download.
        X11Client x11(displayName());
        const auto window = x11.waitForWindowOf(child.pid(), startTimeout);
        ASSERT_TRUE(window);
        x11.askToClose(*window);
        const auto finished = child.finish(runTimeout);
        EXPECT_EQ(finished.exitStatus, 1) << finished.errors;
        EXPECT_EQ(filesUnder(home()), before);
    }
}

TEST_F(TarrowSession, LosingTheDisplayIsAFailure) {
    LocalHttpServer server({{"/login", page("<p>Your password, please</p>")}});
    // A display apart from the fixture's own, held in an optional so that it can be taken away
    // while the program runs. Its name passed as DISPLAY replaces the fixture's entry.
    std::optional<XvfbDisplay> display(std::in_place);
    ChildProcess child(program, {server.url("/login"), "tarrowtest"}, environment({{"DISPLAY", display->name()}}));
    // The request shows that the program had started and was loading its page, so what follows is
    // the loss of a display and not a failure to open one.
    ASSERT_TRUE(server.waitForRequest("/login", startTimeout));
    display.reset();
    const auto finished = child.finish(runTimeout);
    EXPECT_EQ(finished.exitStatus, 3);
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(finished.errors, "The sign-in window lost its display\n");
    EXPECT_EQ(webProcessLeftoversOf(finished.pid), std::vector<std::string>{});
}

TEST_F(TarrowSession, TheHeaderBarShowsTheHostAndTheLoadProgress) {
    LocalHttpServer server({{"/login", unfinishedPage("<title>Test sign-in</title><p>Your password, please")}});
    LocalHttpServer redirecting({{"/hop", redirectTo(server.url("/login"))}});
    // The page never finishes loading, so its progress indication stays long enough for the
    // capture to come to rest.
    const auto loading = [](const Screenshot& shot) { return progressRow(shot).has_value(); };
    const auto direct = screenshotOfWindow(server.url("/login"), "Test sign-in", loading);
    const auto otherHost = screenshotOfWindow(server.url("/login", "localhost"), "Test sign-in", loading);
    const auto redirected = screenshotOfWindow(redirecting.url("/hop", "localhost"), "Test sign-in", loading);
    ASSERT_TRUE(direct && otherHost && redirected) << "no progress indication while the page loads";

    // The indication's top row is the lower limit when looking for header text, which keeps the
    // page's own text out of the count.
    const int row = *progressRow(*direct);
    // For a width of 480 this asks whether the accent colour runs unbroken from column 8 to column
    // 468. A partial load must leave a gap before that.
    EXPECT_FALSE(progressReaches(*direct, row, direct->width - 12)) << "an unfinished load shows as complete";
    const auto lines = textLines(*direct, 0, row);
    // Ends the test on any other count, because the comparisons below index both lines.
    ASSERT_EQ(lines.size(), 2u) << "the header bar shows the title and the host line";
    // The rows found in the first screenshot are used on the others too, so these must have the
    // same layout. The equal title row is a control: it shows that a difference in the second line
    // comes from the host.
    for (const auto* other : {&*otherHost, &*redirected}) {
        ASSERT_EQ(textLines(*other, 0, row).size(), 2u);
        EXPECT_TRUE(sameRows(*direct, *other, lines[0])) << "the same page title";
    }
    EXPECT_FALSE(sameRows(*direct, *otherHost, lines[1])) << "another host, the same host line";
    // The host line follows the page, not the address the window opened.
    EXPECT_TRUE(sameRows(*direct, *redirected, lines[1])) << "the host line kept the address the window opened";
}

TEST_F(TarrowSession, AHostTooLongForTheHeaderStillShowsWhoseItIs) {
    LocalHttpServer server({{"/login", unfinishedPage("<title>Test sign-in</title><p>Your password, please")}});
    // Far wider than the header; the two differ only in their registrable domains, at the end.
    const std::string subdomains = std::string(60, 'a') + ".login.";
    const auto loading = [](const Screenshot& shot) { return progressRow(shot).has_value(); };
    const auto shotOf = [&](const std::string& host) {
        return screenshotOfWindow(server.url("/login", host), "Test sign-in", loading);
    };
    const auto ours = shotOf(subdomains + "tarrow.localhost");
    const auto theirs = shotOf(subdomains + "barrow.localhost");
    ASSERT_TRUE(ours && theirs);
    // The line positions come from one screenshot and are applied to both; only the first letter
    // of the registrable domain can make the host rows differ.
    const auto lines = textLines(*ours, 0, *progressRow(*ours));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(sameRows(*ours, *theirs, lines[1])) << "the host line hides the registrable domain";
}

TEST_F(TarrowSession, TheProgressIndicationEndsWithTheLoad) {
    LocalHttpServer server({{"/login", page("<title>Test sign-in</title><p>Your password, please</p>")}});
    // Absence alone would also hold before loading has begun. The helper asks for this only once
    // the page's title is shown, which rules that moment out.
    const auto loaded = [](const Screenshot& shot) { return !progressRow(shot).has_value(); };
    const auto shot = screenshotOfWindow(server.url("/login"), "Test sign-in", loaded);
    EXPECT_TRUE(shot) << "the progress indication stayed after the page had loaded";
}

TEST_F(TarrowSession, EveryFailureEndsTheSessionWithItsReason) {
    LocalHttpServer server({
        {"/closes-itself", page("<p>Goodbye</p><script>setTimeout(() => window.close(), 100);</script>")},
        {"/other-app", redirectTo("otherapp://callback?code=abc")},
        {"/to-data", redirectTo("data:text/html,<p>code=abc</p>")},
        {"/to-script", redirectTo("javascript:alert('code=abc')")},
        {"/to-file", redirectTo("file:///etc/passwd")},
        {"/to-blank", page("<script>location.href = 'about:blank';</script>")},
        {"/redirect-to-blank", redirectTo("about:blank")},
        {"/to-blank-later",
         page("<p>Signing in</p><script>setTimeout(() => location.replace('about:blank'), 100);</script>")},
        {"/to-restricted-port", redirectTo("http://127.0.0.1:1/login")},
        {"/never-ends", unfinishedPage("<title>Slow</title><p>Almost there")},
    });
    using ::testing::Eq;
    using ::testing::HasSubstr;
    struct Case {
        const char* name;
        Arguments arguments;
        ::testing::Matcher<std::string> message;
    };
    // The usual arguments; the load timeout case spells out its own because it needs an option in
    // front.
    const auto signIn = [](const std::string& url) { return Arguments{url, "tarrowtest"}; };
    // The messages are matched without their final newline. Connection refused is looked for as a
    // part of the message, so the wording around it is free, while the other reasons must match in
    // full.
    const std::vector<Case> cases = {
        {"connection refused", signIn("http://127.0.0.1:" + std::to_string(refusingPort()) + "/login"),
         HasSubstr("Connection refused")},
        {"start on a port the browser refuses", signIn("http://127.0.0.1:1/login"),
         Eq("The browser refused to open the sign-in page")},
        {"redirect to a port the browser refuses", signIn(server.url("/to-restricted-port")),
         Eq("Not allowed to use restricted network port")},
        {"first page never finishes", {"--load-timeout", "2", server.url("/never-ends"), "tarrowtest"},
         Eq("The sign-in page did not load")},
        {"page closes itself", signIn(server.url("/closes-itself")), Eq("The sign-in ended without an answer")},
        {"redirect to another scheme", signIn(server.url("/other-app")), Eq(nonWebAddress)},
        {"redirect to data", signIn(server.url("/to-data")), Eq(nonWebAddress)},
        {"redirect to script", signIn(server.url("/to-script")), Eq(nonWebAddress)},
        {"script goes to an empty page", signIn(server.url("/to-blank")), Eq(wentToBlank)},
        {"redirect to an empty page", signIn(server.url("/redirect-to-blank")), Eq(wentToBlank)},
        {"loaded page goes to an empty page", signIn(server.url("/to-blank-later")), Eq(wentToBlank)},
        // The browser's page process dies on it before any signal names the address.
        {"redirect to a file", signIn(server.url("/to-file")), Eq(pageStopped)},
    };
    const auto finished = runCases(cases, environment());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(finished[index].exitStatus, 3);
        EXPECT_EQ(finished[index].out, "");
        const std::string& errors = finished[index].errors;
        // One line and a final newline are required before the text is cut. With empty output,
        // size() - 1 would wrap around and the cut would mean nothing.
        ASSERT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        ASSERT_TRUE(errors.ends_with('\n')) << errors;
        EXPECT_THAT(errors.substr(0, errors.size() - 1), cases[index].message);
        // Several of the redirect addresses carry code=abc. A failure message must not repeat it,
        // since error output often ends up in logs.
        EXPECT_EQ(errors.find("code="), std::string::npos) << errors;
        EXPECT_EQ(webProcessLeftoversOf(finished[index].pid), std::vector<std::string>{});
    }
}

TEST_F(TarrowSession, APageThatTakesTooMuchMemoryIsEnded) {
    // Sixty-four MiB at a time, each written so that it is really taken.
    const std::string take = "kept.push(new Uint8Array(64 << 20).fill(1))";
    // The timer gives control back between allocations, whereas the endless script does not. The
    // limit has to work in both situations.
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"/from-a-timer", "setInterval(() => " + take + ", 20);"},
        // Never lets the page's process look at its own memory.
        {"/in-one-endless-script", "onload = () => { for (;;) " + take + "; };"},
    };
    std::map<std::string, HttpResponse> routes;
    for (const auto& [path, script] : pages) routes.emplace(path, page("<script>const kept = []; " + script + "</script>"));
    LocalHttpServer server(routes);
    std::vector<Arguments> runs;
    // 256 is the smallest value the option accepts, so the limit is reached after few allocations.
    for (const auto& [path, script] : pages) runs.push_back({"--page-memory", "256", server.url(path), "tarrowtest"});
    const auto finished = runAll(runs, environment());
    for (std::size_t index = 0; index < pages.size(); ++index) {
        SCOPED_TRACE(pages[index].first);
        EXPECT_EQ(finished[index].exitStatus, 3);
        EXPECT_EQ(finished[index].out, "");
        EXPECT_EQ(finished[index].errors, "The sign-in page used too much memory and was closed\n");
        EXPECT_EQ(webProcessLeftoversOf(finished[index].pid), std::vector<std::string>{});
    }
}

TEST_F(TarrowSession, EveryEndEndsThePageAndLeavesNothing) {
    // A page whose script never ends, so that its process does not hear that the program has gone.
    LocalHttpServer server({{"/busy", page("<title>Busy</title><script>fetch('/looping').then(() => { for (;;); });"
                                           "</script>")},
                            {"/looping", page("")}});
    struct Case {
        const char* name;
        // A case with a signal number has the program killed by that signal; 0 selects the other
        // branch below and expects the cancel status.
        int signal;  // 0: the window is closed
        bool toTheGroup;  // as a terminal sends them, to the helper processes too
        int exitStatus;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {"SIGTERM", SIGTERM, false, 3, "The sign-in was stopped by SIGTERM\n"},
        {"SIGINT", SIGINT, false, 3, "The sign-in was stopped by SIGINT\n"},
        {"SIGHUP", SIGHUP, false, 3, "The sign-in was stopped by SIGHUP\n"},
        {"SIGINT of a terminal", SIGINT, true, 3, "The sign-in was stopped by SIGINT\n"},
        {"SIGHUP of a terminal", SIGHUP, true, 3, "The sign-in was stopped by SIGHUP\n"},
        {"window closed", 0, false, 1, ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ChildProcess child(program, {server.url("/busy"), "tarrowtest"}, environment());
        X11Client x11(displayName());
        const auto window = x11.waitForWindowOf(child.pid(), startTimeout);
        // The kernel cuts command names to 15 characters, so "WebKitWebProcess" is listed without
        // its last letter.
        const auto pageProcess = waitForDescendant(child.pid(), "WebKitWebProces", startTimeout);
        ASSERT_TRUE(window && pageProcess);
        // The page asks for this address just before its endless loop and enters the loop when the
        // answer arrives, so from here on its process is busy or about to be.
        ASSERT_TRUE(server.waitForRequest("/looping", startTimeout));
        // A negative pid addresses the whole process group. That works because ChildProcess makes
        // the program the leader of its own group, whose id is the program's pid.
        if (testCase.signal != 0) kill(testCase.toTheGroup ? -child.pid() : child.pid(), testCase.signal);
        else x11.askToClose(*window);
        // Ended with the program, not when it notices its parent has gone.
        const auto finished = child.finish(runTimeout, [&] {
            EXPECT_TRUE(waitForEnd(*pageProcess, 2s)) << "the page's process outlived the program";
        });
        EXPECT_EQ(finished.exitStatus, testCase.exitStatus);
        EXPECT_EQ(finished.out, "");
        EXPECT_EQ(finished.errors, testCase.errors);
        EXPECT_EQ(webProcessLeftoversOf(finished.pid), std::vector<std::string>{});
    }
}

TEST_F(TarrowSession, LeftoversOfEndedRunsAreRemovedAtStart) {
    // A process that has ended: a child, reaped.
    const pid_t ended = fork();
    // _exit skips the exit handlers and buffered output copied from the test program, which must
    // not run a second time in the child.
    if (ended == 0) _exit(0);
    // Without this the child would remain a zombie and its pid would still be in use.
    waitpid(ended, nullptr, 0);
    const auto folderOf = [](pid_t pid) {
        return toolkitCache / ".flatpak" / ("webkit-" + std::to_string(pid) + "-0");
    };
    // The folder has content, so removing it takes a recursive delete; removing an empty folder
    // would not be enough.
    std::filesystem::create_directories(folderOf(ended) / "run");
    std::ofstream(folderOf(ended) / "run" / "info") << "left by a killed run\n";
    // This process runs: its folder is its own.
    std::filesystem::create_directories(folderOf(getpid()));

    LocalHttpServer server({{"/redirect", redirectTo(callback)}});
    const auto finished =
        ChildProcess(program, {server.url("/redirect"), "tarrowtest"}, environment()).finish(runTimeout);
    EXPECT_EQ(finished.exitStatus, 0) << finished.errors;
    EXPECT_FALSE(std::filesystem::exists(folderOf(ended)));
    // Shows that the clean-up looks at whether the process is alive and not just at the folder's
    // name.
    EXPECT_TRUE(std::filesystem::exists(folderOf(getpid())));
    // The cache folder is shared by the tests and outlasts them, so this test removes the folder
    // it made for itself.
    std::filesystem::remove_all(folderOf(getpid()));
}

TEST_F(TarrowSession, APageWhoseProcessDiesFails) {
    LocalHttpServer server({{"/login", page("<p>Your password, please</p>")}});
    ChildProcess child(program, {server.url("/login"), "tarrowtest"}, environment());
    ASSERT_TRUE(server.waitForRequest("/login", startTimeout));
    // Looks for the page's process among the descendants of this run only, so a browser running
    // elsewhere on the machine is not picked.
    const auto pageProcess = waitForDescendant(child.pid(), "WebKitWebProces", startTimeout);
    ASSERT_TRUE(pageProcess);
    // Kills the page's process alone. The program has to notice the loss, end by itself and give
    // the reason.
    kill(*pageProcess, SIGKILL);
    const auto finished = child.finish(runTimeout);
    EXPECT_EQ(finished.exitStatus, 3);
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(finished.errors, pageStopped + "\n");
}

TEST_F(TarrowSession, AnUnreadCallbackIsNotASuccess) {
    LocalHttpServer server({{"/redirect", redirectTo(callback)}});
    ChildProcess child(program, {server.url("/redirect"), "tarrowtest"}, environment());
    // Closed straight after the start, well before a browser can have loaded the redirect, so the
    // program meets a pipe without a reader when it writes the callback.
    child.closeOut();
    const auto finished = child.finish(runTimeout);
    // Status 3 and a message show that the program handled the failed write. Had the broken pipe's
    // signal killed it, the status would have stayed at -1.
    EXPECT_EQ(finished.exitStatus, 3);
    EXPECT_EQ(finished.errors, "The callback URL could not be written to standard output\n");
}

}  // namespace
