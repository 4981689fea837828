/*
 * Checks a per-thread ring of four texts by content before hashing the text and taking the pool's
 * lock.
 */
#include "platform/rtl/SharedPool.h"

#include <functional>

std::shared_ptr<const std::string> ShareText(std::string text) {
    thread_local std::shared_ptr<const std::string> recent[4];
    thread_local unsigned next = 0;
    for (const auto& kept : recent)
        if (kept && *kept == text) return kept;
    static TSharedPool<std::string> texts;
    const std::size_t hash = std::hash<std::string>()(text);
    std::shared_ptr<const std::string> shared = texts.Share(hash, std::move(text));
    // This strong reference keeps the text alive until the thread's fourth later miss overwrites
    // the slot.
    recent[next++ % 4] = shared;
    return shared;
}
