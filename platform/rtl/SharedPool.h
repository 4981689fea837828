// Immutable values that many holders would each keep an equal copy of (the field layout of a query
// that every session opens, the cell tags of a grid that every session shows), kept once.
//
//   static TSharedPool<TLayout> pool;
//   std::shared_ptr<const TLayout> kept = pool.Share(std::hash<std::string>()(layout.Text),
//   std::move(layout));
//
//   std::shared_ptr<const std::string> style = ShareText(text);   // texts: one pool for all
//
// Share gives the live value equal to the one given (T's operator==), or makes the given one the
// live one. The pool holds its values by weak reference: a value goes when its last holder lets go,
// and its entry is dropped when its bucket is next looked at, or by a sweep of its shard once as
// many values were made there since the last sweep as were left by it. A shard's lock is held only
// to compare.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
        TShard& shard = shards_[ShardOf(hash)];
        std::lock_guard hold(shard.Lock);
        std::vector<std::weak_ptr<const T>>& bucket = shard.Live[hash];
        std::shared_ptr<const T> found;
        std::erase_if(bucket, [&](const std::weak_ptr<const T>& kept) {
            std::shared_ptr<const T> other = kept.lock();
            if (other && !found && *other == value) found = std::move(other);
            return kept.expired();
        });
        if (found) return found;
        found = std::make_shared<const T>(std::move(value));
        bucket.push_back(found);
        if (++shard.Made >= shard.SweepAt) shard.Sweep();
        return found;
    }

  private:
    // The pool is cut by hash into shards of their own lock: the threads building sessions share
    // texts all the time, and one lock made them wait for each other.
    static constexpr std::size_t kShards = 16;
    static std::size_t ShardOf(std::size_t hash) {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 60) %
               kShards;
    }

    struct TShard {
        // Drops the entries of values gone and the buckets left empty, so hashes never met again
        // do not pile up.
        void Sweep() {
            std::size_t left = 0;
            for (auto it = Live.begin(); it != Live.end();) {
                std::erase_if(it->second, [](const std::weak_ptr<const T>& kept) { return kept.expired(); });
                left += it->second.size();
                it = it->second.empty() ? Live.erase(it) : std::next(it);
            }
            Made = 0;
            SweepAt = std::max<std::size_t>(left, 64);
        }

        std::mutex Lock;
        std::unordered_map<std::size_t, std::vector<std::weak_ptr<const T>>> Live;
        std::size_t Made = 0;      // values made since the last sweep
        std::size_t SweepAt = 64;  // Made that starts the next sweep
    };
    TShard shards_[kShards];
};

// A text shared with every equal text made through here and still held. The texts a thread shared
// lately are found without a lock: every session a thread builds sets the same texts on its
// controls, so a thread keeps the last text it shared of each of 64 hash slots.
std::shared_ptr<const std::string> ShareText(std::string text);
