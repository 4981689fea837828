// Immutable values that many holders would each keep an equal copy of (the field layout of a query
// that every session opens, the cell tags of a grid that every session shows), kept once.
//
//   static TSharedPool<TLayout> pool;
//   std::shared_ptr<const TLayout> kept = pool.Share(std::hash<std::string>()(layout.Text), std::move(layout));
//
// Share gives the live value equal to the one given (T's operator==), or makes the given one the
// live one. The pool holds its values by weak reference: a value goes when its last holder lets go,
// and its entry is dropped when its bucket is next looked at. The lock is held only to compare.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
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
        if (!found) {
            found = std::make_shared<const T>(std::move(value));
            bucket.push_back(found);
        }
        return found;
    }

  private:
    std::mutex lock_;
    std::unordered_map<std::size_t, std::vector<std::weak_ptr<const T>>> live_;
};
