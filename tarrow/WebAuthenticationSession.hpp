#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "tarrow/CommandLine.hpp"
#include "tarrow/PageMemoryWatch.hpp"
#include "tarrow/SessionResult.hpp"
#include "tarrow/SignInWindow.hpp"

namespace tarrow {

inline constexpr const char* couldNotOpenMessage = "The sign-in window could not open";
inline constexpr const char* didNotLoadMessage = "The sign-in page did not load";
inline constexpr const char* nonWebAddressMessage = "The sign-in page tried to open a non-web address";
inline constexpr const char* refusedByBrowserMessage = "The browser refused to open the sign-in page";
inline constexpr const char* tooMuchMemoryMessage = "The sign-in page used too much memory and was closed";
inline constexpr const char* wentToEmptyPageMessage = "The sign-in page went to an empty page (about:blank)";

// The session would not start; `what()` says why.
class CouldNotOpen : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A window of our own with a web view that shows the sign-in page and watches every navigation
// of its main frame, redirects included. The first one to the callback scheme ends the session
// (the browser has no page for it, so nothing loads); frames inside the page cannot navigate the
// window (see SignInWindow), so only the page's own navigations get here. Closing the window is the user's cancellation. Everything else that ends it is a
// failure: a page that fails to load, a first page that has not loaded in time, a page that goes
// to an address that is not http or https, a page whose process takes more memory than allowed.
class WebAuthenticationSession {
public:
    using CompletionHandler = std::function<void(SessionResult)>;

    WebAuthenticationSession(SignInRequest request, CompletionHandler completion);
    ~WebAuthenticationSession();
    WebAuthenticationSession(const WebAuthenticationSession&) = delete;
    WebAuthenticationSession& operator=(const WebAuthenticationSession&) = delete;

    // Shows the window and loads the sign-in page. Throws CouldNotOpen, with nothing shown, when
    // the URL is not an http or https address with a host: no other kind of page is opened.
    void start();

    // Ends the session as failed, for `reason`, if nothing else has ended it.
    void stop(std::string reason);

    // Ends the page's process now: one that is stuck in a script would not notice for seconds
    // that the program has gone.
    void endPage();

private:
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* failingUri, GError*, gpointer);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static void onPageClosed(WebKitWebView*, gpointer);
    static gboolean onCloseRequest(GtkWindow*, gpointer);
    static gboolean onFirstLoadTimedOut(gpointer);
    static gboolean onPageEndReported(gpointer);

    bool isCallback(std::string_view uri) const;
    void watchMainFrame(WebKitLoadEvent event, std::string_view uri);
    void stopLoadTimer();
    void complete(SessionResult result);

    SignInRequest request_;
    CompletionHandler completion_;
    std::optional<SignInWindow> window_;
    std::optional<PageMemoryWatch> memoryWatch_;
    std::string requestedUri_;  // of the main frame's load under way
    std::string committedUri_;  // of the page in the main frame
    bool loadFailed_ = false;   // the load under way failed; its end is no success
    guint loadTimer_ = 0;       // until the first page has loaded
    guint pageEndReport_ = 0;   // the page's process has ended; reported once pending signals are heard
    std::string pageEndReason_;
    bool completed_ = false;
};

}  // namespace tarrow
