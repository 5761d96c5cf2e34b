#include "tarrow/SignInWindow.hpp"

#include <string>

#include "tarrow/HostLine.hpp"
#include "tarrow/WindowPlacement.hpp"

namespace tarrow {

namespace {

constexpr const char* untitled = "Sign in";

// Every document of the page as if its server had sandboxed it, with all it needs to sign a
// person in but the right to navigate the window: a frame inherits the sandbox of the page that
// holds it, and without "allow-top-navigation" it cannot send the window anywhere, with or
// without a click in it. A document still navigates itself, and the page is the window's own.
constexpr const char* framesStayInside = "sandbox allow-forms allow-modals allow-same-origin allow-scripts";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

GtkWidget* headerLabel(const char* styleClass) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_widget_add_css_class(label, styleClass);
    return label;
}

// One part of the host line: bold like a header's title, without the title style's padding, so
// that the parts read as one line.
GtkLabel* hostLinePart(PangoEllipsizeMode ellipsize) {
    GtkLabel* label = GTK_LABEL(gtk_label_new(nullptr));
    gtk_label_set_single_line_mode(label, TRUE);
    gtk_label_set_ellipsize(label, ellipsize);
    const std::unique_ptr<PangoAttrList, decltype(&pango_attr_list_unref)> bold(pango_attr_list_new(),
                                                                               pango_attr_list_unref);
    pango_attr_list_insert(bold.get(), pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(label, bold.get());
    return label;
}

gboolean refuseDestination(WebKitDownload* download, char*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;
}

// A sign-in has no reason to save anything: every download is cancelled before a file is opened,
// and the browser is never left to choose where one goes.
void refuseDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(refuseDestination), nullptr);
    webkit_download_cancel(download);
}

// The window keeps its header bar, and with it the host line and the close button: the page
// never gets the whole screen.
gboolean refuseFullscreen(WebKitWebView*, gpointer) { return TRUE; }

// Nothing a sign-in needs asks for a permission (the camera, the location, notifications…): each
// is refused without asking the person.
gboolean refusePermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

struct MemoryPressureSettingsFree {
    void operator()(WebKitMemoryPressureSettings* settings) const { webkit_memory_pressure_settings_free(settings); }
};

// The page's process is told of memory pressure as it nears `mebibytes` and ends itself past it,
// checked four times a second while its scripts let it (PageMemoryWatch covers one that does
// not): the browser's own default is 3 GB, checked every 30 seconds, and never ends the process.
std::unique_ptr<WebKitWebContext, ObjectUnref> contextWithMemoryLimit(unsigned mebibytes) {
    std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree> memory(
        webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(memory.get(), mebibytes);
    webkit_memory_pressure_settings_set_kill_threshold(memory.get(), 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory.get(), 0.25);
    return std::unique_ptr<WebKitWebContext, ObjectUnref>(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory.get(), nullptr)));
}

}  // namespace

SignInWindow::SignInWindow(std::string_view startUrl, unsigned pageMemoryMiB) {
    // Nothing of the sign-in (cookies, caches) outlives the process.
    std::unique_ptr<WebKitNetworkSession, ObjectUnref> network(webkit_network_session_new_ephemeral());
    g_signal_connect(network.get(), "download-started", G_CALLBACK(refuseDownload), nullptr);
    const auto context = contextWithMemoryLimit(pageMemoryMiB);
    webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", network.get(), "web-context",
                                            context.get(), "default-content-security-policy", framesStayInside,
                                            nullptr));
    webkit_settings_set_enable_fullscreen(webkit_web_view_get_settings(webView_), FALSE);
    g_signal_connect(webView_, "enter-fullscreen", G_CALLBACK(refuseFullscreen), nullptr);
    g_signal_connect(webView_, "permission-request", G_CALLBACK(refusePermission), nullptr);
    window_.reset(GTK_WINDOW(gtk_window_new()));
    gtk_window_set_title(window_.get(), untitled);
    gtk_window_set_default_size(window_.get(), width, height);
    gtk_window_set_titlebar(window_.get(), createHeaderBar(startUrl));
    gtk_window_set_child(window_.get(), createContent());
    gtk_widget_realize(GTK_WIDGET(window_.get()));
    centreOnceLaidOut(window_.get());

    g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView_, "notify::title", G_CALLBACK(onPageTitleChanged), this);
}

SignInWindow::~SignInWindow() { g_signal_handlers_disconnect_by_data(webView_, this); }

GtkWidget* SignInWindow::createHeaderBar(std::string_view startUrl) {
    // The page's own words, set apart from the host line: in quotation marks and in the smaller,
    // dimmer style, while the host line is in the header's bold one.
    titleLabel_ = GTK_LABEL(headerLabel("subtitle"));
    gtk_label_set_text(titleLabel_, untitled);

    // Only the subdomains may be cut, from the left: the registrable domain and the security
    // mark are always there whole, however long a host a page picks.
    subdomainsLabel_ = hostLinePart(PANGO_ELLIPSIZE_START);
    registrableDomainLabel_ = hostLinePart(PANGO_ELLIPSIZE_NONE);
    securityLabel_ = hostLinePart(PANGO_ELLIPSIZE_NONE);
    GtkWidget* host = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_halign(host, GTK_ALIGN_CENTER);
    // The header's own margins, which its title style would put around each part.
    gtk_widget_set_margin_start(host, 12);
    gtk_widget_set_margin_end(host, 12);
    for (GtkLabel* part : {subdomainsLabel_, registrableDomainLabel_, securityLabel_})
        gtk_box_append(GTK_BOX(host), GTK_WIDGET(part));
    showHostLine(hostLine(startUrl, ConnectionSecurity::connecting));

    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_valign(lines, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(lines), GTK_WIDGET(titleLabel_));
    gtk_box_append(GTK_BOX(lines), host);
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), lines);
    // A sheet that can only be closed: closing is how a person cancels.
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), ":close");
    return header;
}

void SignInWindow::showHostLine(const HostLine& line) {
    gtk_label_set_text(subdomainsLabel_, line.subdomains.c_str());
    gtk_widget_set_visible(GTK_WIDGET(subdomainsLabel_), !line.subdomains.empty());
    gtk_label_set_text(registrableDomainLabel_, line.registrableDomain.c_str());
    gtk_label_set_text(securityLabel_, line.security.c_str());
}

GtkWidget* SignInWindow::createContent() {
    // Over the page rather than above it, so that the page keeps its size when loading ends.
    GtkWidget* progress = gtk_progress_bar_new();
    gtk_widget_set_valign(progress, GTK_ALIGN_START);
    gtk_widget_set_can_target(progress, FALSE);
    g_object_bind_property(webView_, "estimated-load-progress", progress, "fraction", G_BINDING_SYNC_CREATE);
    g_object_bind_property(webView_, "is-loading", progress, "visible", G_BINDING_SYNC_CREATE);

    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(webView_));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), progress);
    return overlay;
}

void SignInWindow::showConnectionOfCommittedPage() {
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = G_TLS_CERTIFICATE_NO_FLAGS;
    const bool secure = webkit_web_view_get_tls_info(webView_, &certificate, &errors) && errors == 0;
    const char* uri = webkit_web_view_get_uri(webView_);
    showHostLine(hostLine(uri ? uri : "", secure ? ConnectionSecurity::secure : ConnectionSecurity::notSecure));
}

void SignInWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // Only from the commit on is the page in the window the one the address names.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<SignInWindow*>(self)->showConnectionOfCommittedPage();
}

void SignInWindow::onPageTitleChanged(WebKitWebView* webView, GParamSpec*, gpointer self) {
    auto* window = static_cast<SignInWindow*>(self);
    const char* title = webkit_web_view_get_title(webView);
    const bool titled = title && *title;
    gtk_window_set_title(window->window(), titled ? title : untitled);
    gtk_label_set_text(window->titleLabel_, titled ? (std::string("\u201c") + title + "\u201d").c_str() : untitled);
}

}  // namespace tarrow
