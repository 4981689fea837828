#include "platform/rtl/SharedPool.h"

#include <functional>

std::shared_ptr<const std::string> ShareText(std::string text) {
    constexpr std::size_t kRecent = 64;
    thread_local std::shared_ptr<const std::string> recent[kRecent];
    const std::size_t hash = std::hash<std::string>()(text);
    std::shared_ptr<const std::string>& slot = recent[hash % kRecent];
    if (slot && *slot == text) return slot;
    static TSharedPool<std::string> texts;
    slot = texts.Share(hash, std::move(text));
    return slot;
}
