#include "Lv2Registry.h"

#include "FileTimes.h"
#include "Lv2MetadataCache.h"

#if JUCE_PLUGINHOST_LV2
// The framework's own copy of lilv, compiled into its hosting module.
#include <lilv/lilv.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel
{
namespace
{
constexpr const char* kLv2Core = "http://lv2plug.in/ns/lv2core#";

/** Every LV2 core class to the hint word it gives. A class that says only what a
    plug-in is made of (a plain plug-in, a spectral one) gives none, and its name decides;
    "Utility" and "Simulator" name families, which a plug-in's name may say more about.
    Generators and instruments are not listed as effects at all. */
const std::map<juce::String, juce::String>& classHints()
{
    static const std::map<juce::String, juce::String> kClassHints = []
    {
        std::map<juce::String, juce::String> hints;

        const std::pair<const char*, std::vector<const char*>> rows[] = {
            { "", { "Plugin", "SpectralPlugin", "MIDIPlugin" } },
            { "EQ", { "EQPlugin", "MultiEQPlugin", "ParaEQPlugin" } },
            { "Filter", { "FilterPlugin", "AllpassPlugin", "BandpassPlugin", "CombPlugin", "HighpassPlugin", "LowpassPlugin" } },
            { "Dynamics", { "DynamicsPlugin", "CompressorPlugin", "EnvelopePlugin", "ExpanderPlugin", "GatePlugin", "LimiterPlugin" } },
            { "Pitch Shift", { "PitchPlugin" } },
            { "Reverb", { "ReverbPlugin" } },
            { "Delay", { "DelayPlugin" } },
            { "Modulation", { "ModulatorPlugin", "ChorusPlugin", "FlangerPlugin", "PhaserPlugin" } },
            { "Distortion", { "DistortionPlugin", "WaveshaperPlugin" } },
            { "Simulator", { "SimulatorPlugin" } },
            { "Spatial", { "SpatialPlugin" } },
            { "Analyser", { "AnalyserPlugin" } },
            { "Utility", { "UtilityPlugin", "AmplifierPlugin", "ConverterPlugin", "FunctionPlugin", "MixerPlugin" } },
            { "Generator", { "GeneratorPlugin", "ConstantPlugin", "InstrumentPlugin", "OscillatorPlugin" } },
        };

        for (const auto& [hint, names] : rows)
            for (const auto* name : names)
                hints[juce::String (kLv2Core) + name] = hint;

        return hints;
    }();

    return kClassHints;
}

/** The core classes' parents, for a world that lacks the core bundle: Debian installs
    it only with the LV2 development files, and plug-ins name the core classes anyway. */
const std::map<juce::String, juce::String>& coreParents()
{
    static const std::map<juce::String, juce::String> kParents = []
    {
        std::map<juce::String, juce::String> parents;

        for (const auto& [child, parent] : std::initializer_list<std::pair<const char*, const char*>> {
                 { "GeneratorPlugin", "Plugin" },
                 { "InstrumentPlugin", "GeneratorPlugin" },
                 { "OscillatorPlugin", "GeneratorPlugin" },
                 { "ConstantPlugin", "GeneratorPlugin" },
                 { "UtilityPlugin", "Plugin" },
                 { "ConverterPlugin", "UtilityPlugin" },
                 { "AnalyserPlugin", "UtilityPlugin" },
                 { "MixerPlugin", "UtilityPlugin" },
                 { "FunctionPlugin", "UtilityPlugin" },
                 { "SimulatorPlugin", "Plugin" },
                 { "DelayPlugin", "Plugin" },
                 { "ReverbPlugin", "DelayPlugin" },
                 { "ModulatorPlugin", "Plugin" },
                 { "PhaserPlugin", "ModulatorPlugin" },
                 { "FlangerPlugin", "ModulatorPlugin" },
                 { "ChorusPlugin", "ModulatorPlugin" },
                 { "FilterPlugin", "Plugin" },
                 { "LowpassPlugin", "FilterPlugin" },
                 { "BandpassPlugin", "FilterPlugin" },
                 { "HighpassPlugin", "FilterPlugin" },
                 { "CombPlugin", "FilterPlugin" },
                 { "AllpassPlugin", "FilterPlugin" },
                 { "EQPlugin", "FilterPlugin" },
                 { "ParaEQPlugin", "EQPlugin" },
                 { "MultiEQPlugin", "EQPlugin" },
                 { "SpatialPlugin", "Plugin" },
                 { "SpectralPlugin", "Plugin" },
                 { "PitchPlugin", "SpectralPlugin" },
                 { "DynamicsPlugin", "Plugin" },
                 { "AmplifierPlugin", "DynamicsPlugin" },
                 { "EnvelopePlugin", "DynamicsPlugin" },
                 { "CompressorPlugin", "DynamicsPlugin" },
                 { "ExpanderPlugin", "DynamicsPlugin" },
                 { "LimiterPlugin", "DynamicsPlugin" },
                 { "GatePlugin", "DynamicsPlugin" },
                 { "DistortionPlugin", "Plugin" },
                 { "WaveshaperPlugin", "DistortionPlugin" },
                 { "MIDIPlugin", "Plugin" },
             })
            parents[juce::String (kLv2Core) + child] = juce::String (kLv2Core) + parent;

        return parents;
    }();

    return kParents;
}

using FolderIds = std::set<std::pair<dev_t, ino_t>>;

using Entries = std::vector<std::pair<std::string, unsigned char>>;

/** The names and listed types of an open folder's entries, "." and ".." left out; false
    when the listing failed part way. The descriptor stays open. */
bool listEntries (int folder, Entries& entries)
{
#if defined(__GLIBC__)
    // Read straight from the descriptor: a directory stream would stat it and set its
    // flags again, three calls more for each of the hundreds of folders at every check.
    alignas (struct dirent64) char buffer[16384];

    for (;;)
    {
        const auto got = getdents64 (folder, buffer, sizeof (buffer));

        if (got <= 0)
            return got == 0;

        for (ssize_t offset = 0; offset < got;)
        {
            const auto* entry = reinterpret_cast<const struct dirent64*> (buffer + offset);
            const std::string_view name (entry->d_name);

            if (name != "." && name != "..")
                entries.emplace_back (name, entry->d_type);

            offset += entry->d_reclen;
        }
    }
#else
    const auto copy = dup (folder);
    auto* dir = copy >= 0 ? fdopendir (copy) : nullptr;

    if (dir == nullptr)
    {
        if (copy >= 0)
            close (copy);

        return false;
    }

    errno = 0;

    while (const auto* entry = readdir (dir))
    {
        const std::string_view name (entry->d_name);

        if (name != "." && name != "..")
            entries.emplace_back (name, entry->d_type);
    }

    const auto complete = errno == 0;
    closedir (dir);
    return complete;
#endif
}

} // namespace

/** What each folder under the LV2 locations held when it was last listed. A folder's
    entries change only with its modification time, so a check lists again only the
    folders whose times moved; the Turtle files themselves are stated at every check,
    since writing a file in place leaves its folder's times alone. */
class Lv2FolderListings
{
public:
    /** The entries of an open folder whose stat is given. */
    const Entries& entriesOf (int folder, const struct stat& info)
    {
        const FolderId id { info.st_dev, info.st_ino };
        const auto modified = fileTimes::nanosecondsOf (fileTimes::modified (info));
        const auto changed = fileTimes::nanosecondsOf (fileTimes::changed (info));
        const auto isCurrent = [&] (const Listing& listing)
        { return listing.trusted && listing.modifiedNs == modified && listing.changedNs == changed; };

        if (const auto met = seen.find (id); met != seen.end() && isCurrent (met->second))
            return met->second.entries;

        auto& seenNow = seen[id];

        if (const auto known = kept.find (id); known != kept.end() && isCurrent (known->second))
        {
            seenNow = std::move (known->second);
            kept.erase (known);
            return seenNow.entries;
        }

        // A folder changed within the file system's time granularity might change again
        // unseen, so it is listed again until its times are old enough to trust; so is
        // one whose listing failed part way.
        seenNow = { modified, changed, modified < fileTimes::nowNs() - fileTimes::settleNs, {} };
        seenNow.trusted = listEntries (folder, seenNow.entries) && seenNow.trusted;
        return seenNow.entries;
    }

    /** Drops the folders the last check did not meet. */
    void forgetUnseen()
    {
        kept = std::move (seen);
        seen.clear();
    }

private:
    using FolderId = std::pair<dev_t, ino_t>;

    struct Listing
    {
        int64_t modifiedNs = 0, changedNs = 0;
        bool trusted = false;
        Entries entries;
    };

    std::map<FolderId, Listing> kept, seen;
};

namespace
{
/** Appends a line per Turtle file under an open folder: its path, size, inode and
    change times. The folder's descriptor is taken over. Each real folder is walked
    once, so links that point back up end. */
void addTurtleFiles (int folder, const std::string& prefix, std::vector<std::string>& lines, int depth, FolderIds& walked, Lv2FolderListings& listings)
{
    struct stat self = {};

    if (fstat (folder, &self) != 0 || ! walked.insert ({ self.st_dev, self.st_ino }).second)
    {
        close (folder);
        return;
    }

    for (const auto& [name, type] : listings.entriesOf (folder, self))
    {
        const auto isTurtle = name.size() > 4 && name.compare (name.size() - 4, 4, ".ttl") == 0;
        const auto mayBeFolder = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;

        if (! (isTurtle || mayBeFolder))
            continue;

        // Relative to the open folder, so the kernel does not walk the whole path again. A
        // plain folder needs no stat: the one of its opened descriptor tells if it was walked.
        struct stat info = {};

        if (type != DT_DIR && fstatat (folder, name.c_str(), &info, 0) != 0)
            continue;

        if (type == DT_DIR || S_ISDIR (info.st_mode))
        {
            if (depth < 8 && (type == DT_DIR || walked.count ({ info.st_dev, info.st_ino }) == 0))
            {
                const auto sub = openat (folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

                if (sub >= 0)
                    addTurtleFiles (sub, prefix + name + "/", lines, depth + 1, walked, listings);
            }
        }
        else if (isTurtle && S_ISREG (info.st_mode))
        {
            const auto& modified = fileTimes::modified (info);
            const auto& changed = fileTimes::changed (info);
            lines.push_back (prefix + name + "|" + std::to_string (info.st_size) + "|" + std::to_string (info.st_ino) + "|" + std::to_string (modified.tv_sec) + "." + std::to_string (modified.tv_nsec) + "|" + std::to_string (changed.tv_sec) + "." + std::to_string (changed.tv_nsec));
        }
    }

    close (folder);
}

/** What a bundle's metadata depends on: its Turtle files. A write, a replacement or a
    change of attributes all change the file's change time, so any of them shows. */
std::string signatureOf (const std::string& bundle, Lv2FolderListings& listings)
{
    std::vector<std::string> lines;
    FolderIds walked;
    const auto folder = open (bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder >= 0)
        addTurtleFiles (folder, {}, lines, 0, walked, listings);

    std::sort (lines.begin(), lines.end());
    std::string signature;

    for (const auto& line : lines)
        signature += line + "\n";

    return signature;
}

using BundlePlugins = std::map<juce::String, std::map<juce::String, Lv2Registry::Plugin>>;

struct FoundBundle
{
    juce::String path;
    std::string signature;
};

/** The folders in a location, by name, links to folders too; hidden ones as well. */
std::vector<std::string> foldersIn (const std::string& location)
{
    std::vector<std::string> names;

    if (auto* dir = opendir (location.c_str()))
    {
        while (const auto* entry = readdir (dir))
        {
            const std::string_view name (entry->d_name);

            if (name == "." || name == "..")
                continue;

            // The listing tells a plain folder without a stat; a link or an unknown type is asked.
            struct stat info = {};
            const auto isFolder = entry->d_type == DT_DIR || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && fstatat (dirfd (dir), entry->d_name, &info, 0) == 0 && S_ISDIR (info.st_mode));

            if (isFolder)
                names.emplace_back (name);
        }

        closedir (dir);
    }

    std::sort (names.begin(), names.end());
    return names;
}

/** The bundles in the locations with their signatures; nothing when asked to stop. */
std::optional<std::vector<FoundBundle>> findBundles (const juce::FileSearchPath& locations, const std::atomic<bool>& stopping, Lv2FolderListings& listings)
{
    std::vector<FoundBundle> found;

    for (int i = 0; i < locations.getNumPaths(); ++i)
    {
        const auto location = locations[i].getFullPathName().toStdString();
        const auto prefix = location.empty() || location.back() != '/' ? location + "/" : location;

        for (const auto& name : foldersIn (location))
        {
            if (stopping)
                return {};

            const auto path = prefix + name;
            found.push_back ({ juce::String::fromUTF8 (path.c_str()), signatureOf (path, listings) });
        }
    }

    return found;
}

/** The chains of a plug-in's declared types, leaving out a type that another declared
    type descends from: "a :Plugin ; a :CompressorPlugin" is a compressor, and an
    amplifier that also says it is a dynamics plug-in stays an amplifier. */
std::vector<juce::StringArray> mostSpecificChains (std::vector<juce::StringArray> chains)
{
    std::vector<juce::StringArray> kept;

    for (size_t i = 0; i < chains.size(); ++i)
    {
        auto isAncestor = false;

        for (size_t j = 0; j < chains.size() && ! isAncestor; ++j)
            isAncestor = j != i && chains[j].indexOf (chains[i][0]) > 0;

        if (! isAncestor)
            kept.push_back (chains[i]);
    }

    return kept;
}

/** The hint words of a plug-in's declared types, by their chains, sorted: lilv gives
    the types in no fixed order, and every read must say the same. */
juce::StringArray hintsOfChains (const std::vector<juce::StringArray>& chains)
{
    juce::StringArray hints;

    for (const auto& chain : mostSpecificChains (chains))
    {
        const auto hint = Lv2Registry::hintForClassChain (chain);

        if (hint.isNotEmpty())
            hints.addIfNotAlreadyThere (hint);
    }

    hints.sort (false);
    return hints;
}

/** A class and its ancestors by the core classes' parents, most specific first. */
juce::StringArray coreChain (const juce::String& type)
{
    juce::StringArray chain { type };

    for (auto known = coreParents().find (type); known != coreParents().end() && chain.size() < 16; known = coreParents().find (known->second))
        chain.add (known->second);

    return chain;
}

#if JUCE_PLUGINHOST_LV2
juce::String takeText (LilvNode* node)
{
    juce::String text;

    if (node != nullptr)
    {
        if (const auto* raw = lilv_node_as_string (node))
            text = juce::String::fromUTF8 (raw).trim();

        lilv_node_free (node);
    }

    return text;
}

juce::StringArray classChain (const LilvPluginClasses* classes, const LilvNode* type)
{
    juce::StringArray chain { juce::String::fromUTF8 (lilv_node_as_uri (type)) };
    const auto* current = lilv_plugin_classes_get_by_uri (classes, type);

    // Metadata may be circular; a real hierarchy is a few levels deep.
    for (int depth = 0; depth < 16; ++depth)
    {
        if (current != nullptr)
        {
            const auto* parent = lilv_plugin_class_get_parent_uri (current);

            if (parent == nullptr)
                break;

            chain.add (juce::String::fromUTF8 (lilv_node_as_uri (parent)));
            current = lilv_plugin_classes_get_by_uri (classes, parent);
            continue;
        }

        const auto known = coreParents().find (chain[chain.size() - 1]);

        if (known == coreParents().end())
            break;

        chain.add (known->second);
    }

    return chain;
}

class Reader
{
public:
    explicit Reader (const juce::FileSearchPath& locations)
        : world (lilv_world_new())
    {
        juce::StringArray paths;

        for (int i = 0; i < locations.getNumPaths(); ++i)
            paths.add (locations[i].getFullPathName());

        auto* path = lilv_new_string (world, paths.joinIntoString (":").toRawUTF8());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);

        // Reads manifests and class definitions only; a plug-in's own data is read
        // when it is first asked about.
        lilv_world_load_all (world);

        rdfType = lilv_new_uri (world, LILV_NS_RDF "type");
        doapName = lilv_new_uri (world, LILV_NS_DOAP "name");
        audioPort = lilv_new_uri (world, LILV_NS_LV2 "AudioPort");
        inputPort = lilv_new_uri (world, LILV_NS_LV2 "InputPort");
    }

    ~Reader()
    {
        for (auto* node : { rdfType, doapName, audioPort, inputPort })
            lilv_node_free (node);

        lilv_world_free (world);
    }

    /** The plug-ins of the given bundles, by bundle path and URI; nothing when asked
        to stop. Each plug-in's data files are parsed when it is described. */
    std::optional<BundlePlugins> read (const std::set<juce::String>& bundlePaths, const std::atomic<bool>& stopping)
    {
        BundlePlugins result;
        const auto* plugins = lilv_world_get_all_plugins (world);

        LILV_FOREACH (plugins, it, plugins)
        {
            if (stopping)
                return {};

            const auto* plugin = lilv_plugins_get (plugins, it);
            const auto bundle = bundlePathOf (plugin);

            if (bundlePaths.count (bundle) != 0)
                result[bundle][juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin)))] = describe (plugin);
        }

        return result;
    }

private:
    static juce::String bundlePathOf (const LilvPlugin* plugin)
    {
        auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);

        if (path == nullptr)
            return {};

        const auto result = juce::File (juce::String::fromUTF8 (path)).getFullPathName();
        lilv_free (path);
        return result;
    }

    Lv2Registry::Plugin describe (const LilvPlugin* plugin) const
    {
        Lv2Registry::Plugin result;
        result.name = takeText (lilv_plugin_get_name (plugin));
        result.maker = takeText (lilv_plugin_get_author_name (plugin));

        if (result.maker.isEmpty())
        {
            if (auto* project = lilv_plugin_get_project (plugin))
            {
                result.maker = takeText (lilv_world_get (world, project, doapName, nullptr));
                lilv_node_free (project);
            }
        }

        if (result.maker.isEmpty())
            result.maker = "Other";

        bool isGenerator = false;
        const auto* classes = lilv_world_get_plugin_classes (world);

        std::vector<juce::StringArray> chains;

        if (auto* types = lilv_plugin_get_value (plugin, rdfType))
        {
            LILV_FOREACH (nodes, it, types)
            {
                const auto* type = lilv_nodes_get (types, it);

                if (lilv_node_is_uri (type))
                    chains.push_back (classChain (classes, type));
            }

            lilv_nodes_free (types);
        }

        for (const auto& chain : chains)
            isGenerator = isGenerator || chain.contains (juce::String (kLv2Core) + "GeneratorPlugin") || chain.contains (juce::String (kLv2Core) + "InstrumentPlugin");

        result.hints = hintsOfChains (chains);

        const auto audioInputs = lilv_plugin_get_num_ports_of_class (plugin, audioPort, inputPort, nullptr);
        result.isEffect = ! isGenerator && audioInputs > 0;
        return result;
    }

    LilvWorld* world;
    LilvNode* rdfType = nullptr;
    LilvNode* doapName = nullptr;
    LilvNode* audioPort = nullptr;
    LilvNode* inputPort = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Reader)
};
#endif

std::optional<BundlePlugins> readBundles (const juce::FileSearchPath& locations,
                                          const std::set<juce::String>& bundlePaths,
                                          const std::atomic<bool>& stopping)
{
#if JUCE_PLUGINHOST_LV2
    if (! bundlePaths.empty())
        return Reader (locations).read (bundlePaths, stopping);
#else
    juce::ignoreUnused (locations, bundlePaths, stopping);
#endif
    return BundlePlugins {};
}
} // namespace

// The reader thread uses the class tables; made first, they are destroyed after the
// registry, whose destructor stops that thread at exit.
Lv2Registry::Lv2Registry()
    : listings (std::make_unique<Lv2FolderListings>())
{
    classHints();
    coreParents();
}

Lv2Registry::Lv2Registry (const juce::File& cacheFileIn)
    : Lv2Registry()
{
    cacheFile = cacheFileIn;
}

Lv2Registry::~Lv2Registry()
{
    stopping = true;

    if (reader.joinable())
        reader.join();
}

Lv2Registry& Lv2Registry::shared()
{
    static Lv2Registry registry (lv2MetadataCache::location());
    return registry;
}

juce::FileSearchPath Lv2Registry::searchPath()
{
    juce::FileSearchPath path;
    const auto variable = juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {});

    if (variable.isNotEmpty())
    {
        // Added one by one: a folder name may hold the search path's own separators.
        for (const auto& piece : juce::StringArray::fromTokens (variable, ":", ""))
        {
            const auto trimmed = piece.trim();

            if (trimmed == "~" || trimmed.startsWith ("~/") || juce::File::isAbsolutePath (trimmed))
                path.add (juce::File (trimmed));
        }

        return path;
    }

#if JUCE_MAC || JUCE_IOS
    for (const auto* folder : { "~/.lv2", "~/Library/Audio/Plug-Ins/LV2", "/usr/local/lib/lv2", "/usr/lib/lv2", "/Library/Audio/Plug-Ins/LV2" })
#elif defined(__x86_64__)
    for (const auto* folder : { "~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2", "/usr/lib/x86_64-linux-gnu/lv2" })
#elif defined(__aarch64__)
    for (const auto* folder : { "~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2", "/usr/lib/aarch64-linux-gnu/lv2" })
#else
    for (const auto* folder : { "~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2" })
#endif
        path.add (juce::File (folder));

    return path;
}

void Lv2Registry::startReading (const juce::FileSearchPath& locations)
{
    const std::lock_guard<std::mutex> guard (publishLock);

    if (reading || stopping)
        return;

    // A finished thread ends right after it clears the flag, so this join is short.
    if (reader.joinable())
        reader.join();

    // Without a thread the next asking still finds what was read before.
    try
    {
        reading = true;
        reader = std::thread ([this, locations]
                              {
                                  // Nothing may end the host's process from here: a read
                                  // that fails leaves what was known before.
                                  try
                                  {
                                      readAndPublish (locations);
                                  }
                                  catch (...)
                                  {
                                  }

                                  const std::lock_guard<std::mutex> finished (publishLock);
                                  reading = false;
                                  readFinished.notify_all(); });
    }
    catch (...)
    {
        reading = false;
    }
}

Lv2Registry::Answer Lv2Registry::ask (const juce::FileSearchPath& locations)
{
    startReading (locations);

    const std::lock_guard<std::mutex> guard (publishLock);
    return { current, hasRead };
}

bool Lv2Registry::isReading() const
{
    const std::lock_guard<std::mutex> guard (publishLock);
    return reading;
}

bool Lv2Registry::waitUntilRead (int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (publishLock);
    return readFinished.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this]
                                  { return ! reading; });
}

int Lv2Registry::getNumBundlesRead() const
{
    const std::lock_guard<std::mutex> guard (publishLock);
    return numBundlesRead;
}

juce::String Lv2Registry::hintForClassChain (const juce::StringArray& classUris)
{
    const auto& hints = classHints();

    for (const auto& uri : classUris)
    {
        const auto found = hints.find (uri);

        if (found != hints.end())
            return found->second;
    }

    return {};
}

juce::StringArray Lv2Registry::hintsForTypes (const juce::StringArray& typeUris)
{
    std::vector<juce::StringArray> chains;

    for (const auto& type : typeUris)
        chains.push_back (coreChain (type));

    return hintsOfChains (chains);
}

std::shared_ptr<const Lv2Registry::Plugins> Lv2Registry::read (const juce::FileSearchPath& locations)
{
    readAndPublish (locations);

    const std::lock_guard<std::mutex> guard (publishLock);
    return current;
}

bool Lv2Registry::readAndPublish (const juce::FileSearchPath& locations)
{
    const std::lock_guard<std::mutex> exclusive (readLock);

    // Once a process, before anything is known: a later read knows more than the file.
    if (cacheFile && ! std::exchange (cacheTried, true))
    {
        if (auto kept = lv2MetadataCache::load (*cacheFile, locations))
        {
            bundles = std::move (kept->bundles);
            bundleOrder = std::move (kept->order);
            cacheIsCurrent = true;
            bundlesPublished = false;
        }
    }

    const auto found = findBundles (locations, stopping, *listings);
    listings->forgetUnseen();

    if (! found)
        return false;

    std::set<juce::String> changed;
    std::vector<juce::String> order;

    for (const auto& bundle : *found)
    {
        order.push_back (bundle.path);
        const auto known = bundles.find (bundle.path);

        if (known == bundles.end() || known->second.signature != bundle.signature)
            changed.insert (bundle.path);
    }

    const auto unchanged = changed.empty() && order == bundleOrder;

    if (unchanged && bundlesPublished)
    {
        const std::lock_guard<std::mutex> guard (publishLock);
        hasRead = true;
        return true;
    }

    auto fresh = readBundles (locations, changed, stopping);

    if (! fresh)
        return false;

    std::map<juce::String, Bundle> next;

    for (const auto& bundle : *found)
    {
        if (changed.count (bundle.path) != 0)
            next[bundle.path] = { bundle.signature, std::move ((*fresh)[bundle.path]) };
        else
            next[bundle.path] = std::move (bundles[bundle.path]);
    }

    // A plug-in found in two bundles is the first one's, as hosts resolve it.
    auto plugins = std::make_shared<Plugins>();

    for (const auto& path : order)
        for (const auto& [uri, plugin] : next[path].plugins)
            plugins->emplace (uri, plugin);

    bundles = std::move (next);
    bundleOrder = std::move (order);
    bundlesPublished = true;

    // A file that could not be used is replaced even when the disk did not change; one
    // that cannot be written leaves the next process to read it all again.
    if (cacheFile && (! unchanged || ! cacheIsCurrent))
        cacheIsCurrent = lv2MetadataCache::save (*cacheFile, locations, { bundleOrder, bundles });

    const std::lock_guard<std::mutex> guard (publishLock);
    numBundlesRead += (int) changed.size();
    current = std::move (plugins);
    hasRead = true;
    return true;
}
} // namespace varnel
