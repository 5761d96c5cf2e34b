#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "tarrow/SessionResult.hpp"

namespace tarrow {

// A window of our own with a web view that shows the sign-in page and watches every
// navigation, redirects included. The first one to the callback scheme ends the session and is
// not loaded; closing the window is the user's cancellation.
class WebAuthenticationSession {
public:
    using CompletionHandler = std::function<void(SessionResult)>;

    static constexpr int windowWidth = 480;
    static constexpr int windowHeight = 640;

    WebAuthenticationSession(std::string url, std::string callbackScheme, CompletionHandler completion);
    ~WebAuthenticationSession();
    WebAuthenticationSession(const WebAuthenticationSession&) = delete;
    WebAuthenticationSession& operator=(const WebAuthenticationSession&) = delete;

    // Shows the window and loads the sign-in page. False, with nothing shown, when the URL is not
    // an http or https address with a host: no other kind of page is opened.
    bool start();

private:
    struct WindowDestroyer {
        void operator()(GtkWindow* window) const { gtk_window_destroy(window); }
    };

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* failingUri, GError*, gpointer);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static void onPageClosed(WebKitWebView*, gpointer);
    static gboolean onCloseRequest(GtkWindow*, gpointer);

    bool opensAsSignInPage() const;
    void createWindow();
    void complete(SessionResult result);

    std::string url_;
    std::string callbackScheme_;
    CompletionHandler completion_;
    std::unique_ptr<GtkWindow, WindowDestroyer> window_;
    WebKitWebView* webView_ = nullptr;  // owned by the window
    bool completed_ = false;
};

}  // namespace tarrow
