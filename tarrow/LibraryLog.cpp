#include "tarrow/LibraryLog.hpp"

#include <cstring>

#include <glib.h>

namespace tarrow {

namespace {

const char* domainOf(const GLogField* fields, gsize count) {
    for (gsize index = 0; index < count; ++index)
        if (std::strcmp(fields[index].key, "GLIB_DOMAIN") == 0) return static_cast<const char*>(fields[index].value);
    return nullptr;
}

GLogWriterOutput toJournalOrNowhere(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    // Debug messages only when G_MESSAGES_DEBUG asks for them, as GLib's own writer does.
    if (!g_log_writer_default_would_drop(level, domainOf(fields, count)))
        g_log_writer_journald(level, fields, count, nullptr);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void keepLibraryLogOffStandardError() { g_log_set_writer_func(toJournalOrNowhere, nullptr, nullptr); }

}  // namespace tarrow
