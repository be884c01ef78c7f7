#include "PresetFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "Migration.h"
#include "PluginProcessor.h"
#include "StateGuard.h"
#include "StateNames.h"

namespace dravo::tp_presets {

namespace {

const juce::Identifier kRoot{"TARVELEQ_PRESET"};
using tp::xml::kId;
using tp::xml::kParam;
using tp::xml::kPreset;
using tp::xml::kValue;

bool regular(const struct stat& st) { return S_ISREG(st.st_mode); }

// The bytes of a regular file of at most kMaxText bytes, links followed.
// Anything else (a folder, a device, a pipe) is refused by its path before
// it is opened, and again by the open descriptor in case the file was
// swapped in between; the descriptor is non-blocking, so a pipe swapped in
// never waits for a writer.
std::optional<std::string> readSmallFile(const juce::File& file) {
    const juce::String name = file.getFullPathName();
    const char* path = name.toRawUTF8();
    struct stat st {};
    if (::stat(path, &st) != 0 || !regular(st) || static_cast<std::size_t>(st.st_size) > state::kMaxText)
        return std::nullopt;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0 || !regular(st)) return std::nullopt;

    // Read to the end, never keeping more than one byte past the limit: the
    // file may have grown since it was measured.
    std::string bytes(state::kMaxText + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > state::kMaxText) return std::nullopt;
    bytes.resize(got);
    return bytes;
}

// A stored plain value narrowed to float, or NaN when the text holds no
// number or one without a finite single-precision value (a larger number
// would become infinite, and the conversion itself is undefined). The text
// is read by the locale-free reader that stored states use, never by the
// framework's, which overflows on long exponents.
// A text that does not start with a number reads 0, as the framework's
// reader gives.
float plainOf(const juce::String& text) {
    const auto stored = state::storedNumber(text.toStdString());
    if (!stored) return 0.0f;
    return std::abs(*stored) <= FLT_MAX ? static_cast<float>(*stored) : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace

juce::File folder() {
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("VELTO AUDIO")
        .getChildFile("TarvelEQ")
        .getChildFile("Presets");
}

juce::Array<juce::File> userFiles(const juce::File& dir) {
    // The folder is read here, not by the framework's listing: a file name
    // may hold any bytes, and the framework takes a name with an overlong
    // form for a string it then copies past its end. Only names of
    // well-formed UTF-8 are listed.
    juce::Array<juce::File> files;
    const juce::String path = dir.getFullPathName();
    DIR* listing = ::opendir(path.toRawUTF8());
    if (listing == nullptr) return files;
    const bool caseMatters = juce::File::areFileNamesCaseSensitive();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() < 4 || !state::validUtf8(name)) continue;
        const auto extension = juce::String::fromUTF8(name.data() + name.size() - 4, 4);
        if (caseMatters ? extension != ".xml" : !extension.equalsIgnoreCase(".xml")) continue;
        const juce::File file = dir.getChildFile(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
        struct stat st {};
        if (::stat(file.getFullPathName().toRawUTF8(), &st) == 0 && !S_ISDIR(st.st_mode)) files.add(file);
    }
    ::closedir(listing);
    std::sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0;
    });
    return files;
}

std::optional<Pairs> readFile(const juce::File& file) {
    const auto bytes = readSmallFile(file);
    if (!bytes) return std::nullopt;
    // A byte-order mark, as some text editors write one, is not markup.
    std::string_view text(*bytes);
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!state::textIsSafe(text, kFileDepth)) return std::nullopt;

    const auto root = juce::XmlDocument::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (root == nullptr) return std::nullopt;
    tp::addHighInFromOld(*root);
    Pairs pairs;
    for (const auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase(kParam.toString()))
            pairs.push_back({child->getStringAttribute(kId), plainOf(child->getStringAttribute(kValue))});
    return pairs;
}

std::unique_ptr<juce::XmlElement> toXml(const TarvelProcessor& proc) {
    auto root = std::make_unique<juce::XmlElement>(kRoot);
    for (const auto* p : proc.soundParams) {
        auto* child = root->createNewChildElement(kParam);
        child->setAttribute(kId, p->getParameterID());
        child->setAttribute(kValue, static_cast<double>(p->convertFrom0to1(p->getValue())));
    }
    return root;
}

SavePlan planSave(const juce::File& chosen) {
    if (chosen == juce::File()) return {SavePlan::cancelled, {}};
    const juce::File target = chosen.withFileExtension("xml");
    return {target != chosen && target.exists() ? SavePlan::askFirst : SavePlan::write, target};
}

void finishSave(TarvelProcessor& proc, const juce::File& chosen, const SaveDialogs& dialogs,
                std::function<void()> saved) {
    const SavePlan plan = planSave(chosen);
    if (plan.step == SavePlan::cancelled) return;
    auto write = [&proc, target = plan.target, report = dialogs.reportFailure, saved = std::move(saved)] {
        if (saveTo(proc, target))
            saved();
        else
            report(target);
    };
    if (plan.step == SavePlan::askFirst)
        dialogs.askReplace(plan.target, std::move(write));
    else
        write();
}

bool saveTo(TarvelProcessor& proc, const juce::File& target) {
    if (target == juce::File() || !toXml(proc)->writeTo(target)) return false;
    proc.setRootProperty(kPreset, target.getFileNameWithoutExtension());
    return true;
}

}  // namespace dravo::tp_presets
