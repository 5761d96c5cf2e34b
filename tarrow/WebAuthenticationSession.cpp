#include "tarrow/WebAuthenticationSession.hpp"

#include "tarrow/UrlScheme.hpp"
#include "tarrow/WebAddress.hpp"

namespace tarrow {

namespace {

bool isEmptyPage(std::string_view uri) {
    return uri == "about:blank" || uri.starts_with("about:blank#") || uri.starts_with("about:blank?");
}

// Failures that only mean another navigation took over, not that the page could not load.
bool interruptsOnly(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

const char* describe(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return tooMuchMemoryMessage;
        case WEBKIT_WEB_PROCESS_CRASHED:
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            break;
    }
    return "The sign-in page stopped unexpectedly";
}

}  // namespace

WebAuthenticationSession::WebAuthenticationSession(SignInRequest request, CompletionHandler completion)
    : request_(std::move(request)), completion_(std::move(completion)) {}

WebAuthenticationSession::~WebAuthenticationSession() {
    stopLoadTimer();
    if (pageEndReport_ != 0) g_source_remove(pageEndReport_);
    if (!window_) return;
    // Tearing the page down reports cancelled loads; nobody is listening any more.
    g_signal_handlers_disconnect_by_data(window_->webView(), this);
    g_signal_handlers_disconnect_by_data(window_->window(), this);
}

void WebAuthenticationSession::start() {
    if (const auto reason = WebAddress::whyNotASignInPage(request_.url))
        throw CouldNotOpen(std::string(couldNotOpenMessage) + ": " + *reason);
    window_.emplace(request_.url, request_.pageMemoryMiB);
    WebKitWebView* webView = window_->webView();
    g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(webView, "close", G_CALLBACK(onPageClosed), this);
    g_signal_connect(window_->window(), "close-request", G_CALLBACK(onCloseRequest), this);

    memoryWatch_.emplace(std::size_t{request_.pageMemoryMiB} << 20,
                         [this] { complete(Failed{tooMuchMemoryMessage}); });
    loadTimer_ = g_timeout_add(static_cast<guint>(request_.loadTimeout.count()), onFirstLoadTimedOut, this);
    webkit_web_view_load_uri(webView, request_.url.c_str());
    gtk_window_present(window_->window());
}

void WebAuthenticationSession::stop(std::string reason) { complete(Failed{std::move(reason)}); }

void WebAuthenticationSession::endPage() {
    if (window_) webkit_web_view_terminate_web_process(window_->webView());
}

void WebAuthenticationSession::stopLoadTimer() {
    if (loadTimer_ != 0) g_source_remove(loadTimer_);
    loadTimer_ = 0;
}

void WebAuthenticationSession::complete(SessionResult result) {
    if (completed_) return;
    completed_ = true;
    stopLoadTimer();
    completion_(std::move(result));
}

bool WebAuthenticationSession::isCallback(std::string_view uri) const {
    const auto scheme = UrlScheme::of(uri);
    return scheme && UrlScheme::same(*scheme, request_.callbackScheme);
}

void WebAuthenticationSession::watchMainFrame(WebKitLoadEvent event, std::string_view uri) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
        case WEBKIT_LOAD_REDIRECTED:
            requestedUri_ = uri;
            loadFailed_ = false;
            if (isCallback(uri)) complete(CallbackReceived{std::string(uri)});
            else if (isEmptyPage(uri)) complete(Failed{wentToEmptyPageMessage});
            // The address itself is never shown: it may carry a code meant for another program.
            else if (!WebAddress::isWeb(uri)) complete(Failed{nonWebAddressMessage});
            break;
        case WEBKIT_LOAD_COMMITTED:
            // The browser names an empty page's load by the page it leaves; a load the browser
            // will not make (a refused port) leaves an empty page in its place, named as asked.
            if (isEmptyPage(uri))
                complete(Failed{requestedUri_ == committedUri_ ? wentToEmptyPageMessage : refusedByBrowserMessage});
            else if (!WebAddress::isWeb(uri)) complete(Failed{nonWebAddressMessage});
            committedUri_ = uri;
            break;
        case WEBKIT_LOAD_FINISHED:
            if (!loadFailed_) stopLoadTimer();
            break;
    }
}

void WebAuthenticationSession::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self) {
    const char* uri = webkit_web_view_get_uri(webView);
    static_cast<WebAuthenticationSession*>(self)->watchMainFrame(event, uri ? uri : "");
}

gboolean WebAuthenticationSession::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* failingUri, GError* error,
                                                gpointer self) {
    auto* session = static_cast<WebAuthenticationSession*>(self);
    session->loadFailed_ = true;
    // The browser has no page for the callback scheme: the main frame's attempt to open one
    // ends here, with the address in full.
    if (failingUri && session->isCallback(failingUri)) {
        session->complete(CallbackReceived{failingUri});
        return TRUE;
    }
    if (interruptsOnly(error)) return FALSE;
    // The browser's text for a redirect away from the web names the scheme's port or its
    // redirection rules, not what the page did.
    const bool leftTheWeb = failingUri && !WebAddress::isWeb(failingUri);
    if (leftTheWeb && isEmptyPage(failingUri)) session->complete(Failed{wentToEmptyPageMessage});
    else session->complete(Failed{leftTheWeb ? nonWebAddressMessage : error->message});
    return TRUE;
}

void WebAuthenticationSession::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                      gpointer self) {
    // A terminal's Ctrl-C or hang-up reaches the page's process too, and its end may be seen before
    // the signal's own source runs: report the end only once every ready source has been heard, so
    // that a stop by signal is named as such.
    auto& session = *static_cast<WebAuthenticationSession*>(self);
    if (session.pageEndReport_ != 0) return;
    session.pageEndReason_ = describe(reason);
    session.pageEndReport_ = g_idle_add_full(G_PRIORITY_LOW, onPageEndReported, self, nullptr);
}

gboolean WebAuthenticationSession::onPageEndReported(gpointer self) {
    auto& session = *static_cast<WebAuthenticationSession*>(self);
    session.pageEndReport_ = 0;
    session.complete(Failed{session.pageEndReason_});
    return G_SOURCE_REMOVE;
}

void WebAuthenticationSession::onPageClosed(WebKitWebView*, gpointer self) {
    static_cast<WebAuthenticationSession*>(self)->complete(EndedWithoutAnswer{});
}

gboolean WebAuthenticationSession::onCloseRequest(GtkWindow*, gpointer self) {
    static_cast<WebAuthenticationSession*>(self)->complete(Cancelled{});
    // The window stays until the session is released; the process is about to end.
    return TRUE;
}

gboolean WebAuthenticationSession::onFirstLoadTimedOut(gpointer self) {
    auto* session = static_cast<WebAuthenticationSession*>(self);
    session->loadTimer_ = 0;
    session->complete(Failed{didNotLoadMessage});
    return G_SOURCE_REMOVE;
}

}  // namespace tarrow
