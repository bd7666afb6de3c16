#include "MatchSearch.h"

PatchSteps FindSteps(const SuffixIndex& index, std::span<const std::uint8_t> base,
                     std::span<const std::uint8_t> result, std::int64_t slack) {
  const std::int64_t baseSize = static_cast<std::int64_t>(base.size());
  const std::int64_t resultSize = static_cast<std::int64_t>(result.size());
  const auto baseAt = [&](std::int64_t i) { return i >= 0 && i < baseSize; };
  PatchSteps streams;

  std::int64_t scan = 0, matchLength = 0, matchPosition = 0;
  std::int64_t lastScan = 0, lastPosition = 0, lastOffset = 0;
  while (scan < resultSize) {
    // Look for a match that beats simply continuing the previous alignment.
    std::int64_t alignedScore = 0;
    std::int64_t scored = scan += matchLength;
    for (; scan < resultSize; ++scan) {
      matchLength = index.Longest(result.data() + scan, static_cast<std::size_t>(resultSize - scan), matchPosition);
      for (; scored < scan + matchLength; ++scored)
        if (baseAt(scored + lastOffset) && base[scored + lastOffset] == result[scored]) ++alignedScore;
      if ((matchLength == alignedScore && matchLength != 0) || matchLength > alignedScore + slack) break;
      if (baseAt(scan + lastOffset) && base[scan + lastOffset] == result[scan]) --alignedScore;
    }
    if (matchLength == alignedScore && scan != resultSize) continue;

    // Extend the previous alignment forwards and the new match backwards as
    // long as at least half the bytes agree.
    std::int64_t forward = 0;
    for (std::int64_t i = 0, same = 0, best = 0; lastScan + i < scan && lastPosition + i < baseSize;) {
      if (base[lastPosition + i] == result[lastScan + i]) ++same;
      ++i;
      if (same * 2 - i > best * 2 - forward) best = same, forward = i;
    }
    std::int64_t backward = 0;
    if (scan < resultSize) {
      for (std::int64_t i = 1, same = 0, best = 0; scan >= lastScan + i && matchPosition >= i; ++i) {
        if (base[matchPosition - i] == result[scan - i]) ++same;
        if (same * 2 - i > best * 2 - backward) best = same, backward = i;
      }
    }
    // Where the two extensions overlap, split them at the best point.
    if (lastScan + forward > scan - backward) {
      const std::int64_t overlap = (lastScan + forward) - (scan - backward);
      std::int64_t score = 0, best = 0, split = 0;
      for (std::int64_t i = 0; i < overlap; ++i) {
        if (result[lastScan + forward - overlap + i] == base[lastPosition + forward - overlap + i]) ++score;
        if (result[scan - backward + i] == base[matchPosition - backward + i]) --score;
        if (score > best) best = score, split = i + 1;
      }
      forward += split - overlap;
      backward -= split;
    }

    for (std::int64_t i = 0; i < forward; ++i)
      streams.add.push_back(static_cast<std::uint8_t>(result[lastScan + i] - base[lastPosition + i]));
    const std::int64_t insertFrom = lastScan + forward, insertTo = scan - backward;
    streams.insert.insert(streams.insert.end(), result.begin() + insertFrom, result.begin() + insertTo);
    const std::int64_t move = (matchPosition - backward) - (lastPosition + forward);
    streams.Push(forward, insertTo - insertFrom, move);

    lastScan = scan - backward;
    lastPosition = matchPosition - backward;
    lastOffset = matchPosition - scan;
  }
  return streams;
}

