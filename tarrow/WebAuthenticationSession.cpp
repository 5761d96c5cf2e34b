#include "tarrow/WebAuthenticationSession.hpp"

#include "tarrow/UrlScheme.hpp"
#include "tarrow/WindowPlacement.hpp"

namespace tarrow {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

// Failures that only mean another navigation took over, not that the page could not load.
bool interruptsOnly(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

const char* describe(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "The sign-in page used too much memory and was closed";
        case WEBKIT_WEB_PROCESS_CRASHED:
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            break;
    }
    return "The sign-in page stopped unexpectedly";
}

}  // namespace

WebAuthenticationSession::WebAuthenticationSession(std::string url, std::string callbackScheme,
                                                   CompletionHandler completion)
    : url_(std::move(url)), callbackScheme_(std::move(callbackScheme)), completion_(std::move(completion)) {}

WebAuthenticationSession::~WebAuthenticationSession() {
    if (!window_) return;
    // Tearing the page down reports cancelled loads; nobody is listening any more.
    g_signal_handlers_disconnect_by_data(webView_, this);
    g_signal_handlers_disconnect_by_data(window_.get(), this);
}

bool WebAuthenticationSession::start() {
    if (!opensAsSignInPage()) return false;
    createWindow();
    webkit_web_view_load_uri(webView_, url_.c_str());
    gtk_window_present(window_.get());
    return true;
}

bool WebAuthenticationSession::opensAsSignInPage() const {
    std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(url_.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    return (UrlScheme::same(scheme, "http") || UrlScheme::same(scheme, "https")) && host && *host;
}

void WebAuthenticationSession::createWindow() {
    // Nothing of the sign-in (cookies, caches) outlives the process.
    std::unique_ptr<WebKitNetworkSession, ObjectUnref> network(webkit_network_session_new_ephemeral());
    webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", network.get(), nullptr));
    window_.reset(GTK_WINDOW(gtk_window_new()));
    gtk_window_set_title(window_.get(), "Sign in");
    gtk_window_set_default_size(window_.get(), windowWidth, windowHeight);
    gtk_window_set_child(window_.get(), GTK_WIDGET(webView_));
    gtk_widget_realize(GTK_WIDGET(window_.get()));
    centreOnceLaidOut(window_.get());

    g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(webView_, "close", G_CALLBACK(onPageClosed), this);
    g_signal_connect(window_.get(), "close-request", G_CALLBACK(onCloseRequest), this);
}

void WebAuthenticationSession::complete(SessionResult result) {
    if (completed_) return;
    completed_ = true;
    completion_(std::move(result));
}

gboolean WebAuthenticationSession::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                                  WebKitPolicyDecisionType type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    auto* request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
    const std::string uri = webkit_uri_request_get_uri(request);
    auto* session = static_cast<WebAuthenticationSession*>(self);
    const auto scheme = UrlScheme::of(uri);
    if (!scheme || !UrlScheme::same(*scheme, session->callbackScheme_)) return FALSE;
    webkit_policy_decision_ignore(decision);
    session->complete(CallbackReceived{uri});
    return TRUE;
}

gboolean WebAuthenticationSession::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer self) {
    if (interruptsOnly(error)) return FALSE;
    static_cast<WebAuthenticationSession*>(self)->complete(Failed{error->message});
    return TRUE;
}

void WebAuthenticationSession::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                      gpointer self) {
    static_cast<WebAuthenticationSession*>(self)->complete(Failed{describe(reason)});
}

void WebAuthenticationSession::onPageClosed(WebKitWebView*, gpointer self) {
    static_cast<WebAuthenticationSession*>(self)->complete(EndedWithoutAnswer{});
}

gboolean WebAuthenticationSession::onCloseRequest(GtkWindow*, gpointer self) {
    static_cast<WebAuthenticationSession*>(self)->complete(Cancelled{});
    // The window stays until the session is released; the process is about to end.
    return TRUE;
}

}  // namespace tarrow
