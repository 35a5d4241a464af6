#include "publish/page_elements.h"

namespace vidrella::publish {
namespace {

using browser::DriverResult;
using browser::FailureKind;

template <class T>
DriverResult<T> noneMatches(const SelectorList& selectors) {
  return DriverResult<T>::failed(FailureKind::ElementNotFound,
                                 "no element matches " + shownSelectors(selectors));
}

// The first entry's result that is not "no such element", else the last one's.
template <class T, class Act>
DriverResult<T> onFirstMatching(const SelectorList& selectors, Act act) {
  DriverResult<T> result = noneMatches<T>(selectors);
  for (const std::string& selector : selectors) {
    if (selector.empty()) continue;
    result = act(selector);
    if (result.failure() != FailureKind::ElementNotFound) break;
  }
  return result;
}

}  // namespace

std::string shownSelectors(const SelectorList& selectors) {
  std::string shown;
  for (const std::string& selector : selectors) shown += (shown.empty() ? "" : " / ") + selector;
  return shown;
}

DriverResult<std::string> PageElements::text(const SelectorList& selectors, int match) {
  return onFirstMatching<std::string>(
      selectors, [&](const std::string& s) { return driver_.getElementText(page_, s, match, stop_); });
}

DriverResult<bool> PageElements::click(const SelectorList& selectors, int match) {
  return onFirstMatching<bool>(
      selectors, [&](const std::string& s) { return driver_.clickElement(page_, s, match, stop_); });
}

DriverResult<bool> PageElements::type(const SelectorList& selectors, std::string_view typed,
                                      const browser::TypeOptions& options) {
  return onFirstMatching<bool>(
      selectors, [&](const std::string& s) { return driver_.typeText(page_, s, typed, options, stop_); });
}

DriverResult<bool> PageElements::setValue(const SelectorList& selectors, std::string_view value) {
  return onFirstMatching<bool>(
      selectors, [&](const std::string& s) { return driver_.setElementValue(page_, s, value, stop_); });
}

DriverResult<bool> PageElements::has(const std::string& selector, int match) {
  DriverResult<std::string> read = driver_.getElementText(page_, selector, match, stop_);
  if (read.ok()) return true;
  if (read.failure() == FailureKind::ElementNotFound) return false;
  return DriverResult<bool>::failed(read.failure(), read.message());
}

DriverResult<std::size_t> PageElements::matchingEntry(const SelectorList& selectors, int match) {
  for (std::size_t at = 0; at < selectors.size(); ++at) {
    if (selectors[at].empty()) continue;
    DriverResult<bool> found = has(selectors[at], match);
    if (!found.ok()) return DriverResult<std::size_t>::failed(found.failure(), found.message());
    if (found.value()) return at + 1;
  }
  return std::size_t{0};
}

// A page may hold several file inputs (subtitles, the cover): an entry that names exactly one of them
// is taken over one that names several.
DriverResult<std::size_t> PageElements::matchingFileInput(const SelectorList& inputs) {
  std::size_t firstMatching = 0;
  for (std::size_t at = 0; at < inputs.size(); ++at) {
    if (inputs[at].empty()) continue;
    DriverResult<bool> one = has(inputs[at], 1);
    if (!one.ok()) return DriverResult<std::size_t>::failed(one.failure(), one.message());
    if (!one.value()) continue;
    DriverResult<bool> several = has(inputs[at], 2);
    if (!several.ok()) return DriverResult<std::size_t>::failed(several.failure(), several.message());
    if (!several.value()) return at + 1;
    if (firstMatching == 0) firstMatching = at + 1;
  }
  return firstMatching;
}

DriverResult<bool> PageElements::handFile(const SelectorList& inputs, std::string_view path) {
  DriverResult<std::size_t> entry =
      inputs.size() == 1 ? DriverResult<std::size_t>(1) : matchingFileInput(inputs);
  if (!entry.ok()) return DriverResult<bool>::failed(entry.failure(), entry.message());
  if (entry.value() == 0) return noneMatches<bool>(inputs);
  return driver_.setUploadFileAt(page_, inputs[entry.value() - 1], 1, path, stop_);
}

}  // namespace vidrella::publish
