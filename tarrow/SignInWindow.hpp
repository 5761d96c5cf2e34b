#pragma once

#include <memory>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "tarrow/HostLine.hpp"

namespace tarrow {

// The window a sign-in page is shown in. Its header bar says which host the page comes from and
// whether the connection is secure, for every page as it is committed, under the page's title in
// quotation marks, and shows the load progress under it; nothing there can be edited. The window's
// title is the page's. Frames inside the page cannot navigate the window.
class SignInWindow {
public:
    static constexpr int width = 480;
    static constexpr int height = 640;

    // `startUrl` is named in the header until the first page arrives; the page's process ends when
    // it takes more than `pageMemoryMiB`.
    SignInWindow(std::string_view startUrl, unsigned pageMemoryMiB);
    ~SignInWindow();
    SignInWindow(const SignInWindow&) = delete;
    SignInWindow& operator=(const SignInWindow&) = delete;

    GtkWindow* window() const { return window_.get(); }
    WebKitWebView* webView() const { return webView_; }

private:
    struct WindowDestroyer {
        void operator()(GtkWindow* window) const { gtk_window_destroy(window); }
    };

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static void onPageTitleChanged(WebKitWebView*, GParamSpec*, gpointer);

    GtkWidget* createHeaderBar(std::string_view startUrl);
    GtkWidget* createContent();
    void showHostLine(const HostLine& line);
    void showConnectionOfCommittedPage();

    std::unique_ptr<GtkWindow, WindowDestroyer> window_;
    WebKitWebView* webView_ = nullptr;  // owned by the window
    // Owned by the window.
    GtkLabel* titleLabel_ = nullptr;
    GtkLabel* subdomainsLabel_ = nullptr;
    GtkLabel* registrableDomainLabel_ = nullptr;
    GtkLabel* securityLabel_ = nullptr;
};

}  // namespace tarrow
