// Immutable values that many holders would each keep an equal copy of (the field layout of a query
// that every session opens, the cell tags of a grid that every session shows), kept once.
//
//   static TSharedPool<TLayout> pool;
//   std::shared_ptr<const TLayout> kept = pool.Share(std::hash<std::string>()(layout.Text), std::move(layout));
//
//   std::shared_ptr<const std::string> style = ShareText(text);   // texts: one pool for all
//
// Share gives the live value equal to the one given (T's operator==), or makes the given one the
// live one. The pool holds its values by weak reference: a value goes when its last holder lets go,
// and its entry is dropped when its bucket is next looked at, or by a sweep of the whole pool once
// as many values were made since the last sweep as were left by it. The lock is held only to
// compare.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

template <class T>
class TSharedPool {
  public:
    // The hash is the caller's: equal values must give equal hashes.
    std::shared_ptr<const T> Share(std::size_t hash, T value) {
        std::lock_guard hold(lock_);
        std::vector<std::weak_ptr<const T>>& bucket = live_[hash];
        std::shared_ptr<const T> found;
        std::erase_if(bucket, [&](const std::weak_ptr<const T>& kept) {
            std::shared_ptr<const T> other = kept.lock();
            if (other && !found && *other == value) found = std::move(other);
            return kept.expired();
        });
        if (found) return found;
        found = std::make_shared<const T>(std::move(value));
        bucket.push_back(found);
        if (++made_ >= sweepAt_) Sweep();
        return found;
    }

  private:
    // Drops the entries of values gone and the buckets left empty, so hashes never met again do
    // not pile up.
    void Sweep() {
        std::size_t left = 0;
        for (auto it = live_.begin(); it != live_.end();) {
            std::erase_if(it->second, [](const std::weak_ptr<const T>& kept) { return kept.expired(); });
            left += it->second.size();
            it = it->second.empty() ? live_.erase(it) : std::next(it);
        }
        made_ = 0;
        sweepAt_ = std::max<std::size_t>(left, 64);
    }

    std::mutex lock_;
    std::unordered_map<std::size_t, std::vector<std::weak_ptr<const T>>> live_;
    std::size_t made_ = 0;      // values made since the last sweep
    std::size_t sweepAt_ = 64;  // made_ that starts the next sweep
};

// A text shared with every equal text made through here and still held. The texts a thread shared
// last are found without the lock: building a page module sets the same few on control after
// control.
std::shared_ptr<const std::string> ShareText(std::string text);
