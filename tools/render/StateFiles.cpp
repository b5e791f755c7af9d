/*
 * Moves a hosted plug-in's state between files and memory, and checks that a state's format and
 * owner fit a given plug-in. readStateFile loads a regular file of limited size, checkStateOwner
 * tells the two formats apart, and writeStateFile saves a block through a temporary file. For LV2
 * the check parses the whole Turtle text: serd's callbacks collect the first error, the first
 * preset and the owners in a TurtleRead, from which readLv2State draws one verdict. A state that
 * cannot be used throws, while one of another LV2 plug-in comes back as a warning.
 */
#include "StateFiles.h"

#include "OutputFile.h"
#include "RenderError.h"

#include "processor/StateBlock.h"

#include <serd/serd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <sys/stat.h>

namespace varnel::render
{
namespace
{
RenderError stateError (const juce::File& file, const juce::String& problem)
{
    return RenderError (("state file " + file.getFullPathName() + " " + problem).toStdString());
}

// Full URIs, compared with expanded nodes, so it does not matter which prefixes a state writes
// them with.
constexpr const char* kPresetType = "http://lv2plug.in/ns/ext/presets#Preset";
constexpr const char* kAppliesTo = "http://lv2plug.in/ns/lv2core#appliesTo";
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
// The Turtle reader recurses once per level and overflows the stack near 40,000 levels;
// a plug-in's state nests a few.
constexpr int kMaxTurtleNesting = 1000;

/** What an LV2 state block holds as the framework's LV2 host reads it: Turtle text, up
    to its first zero byte, with the prefixes the LV2 library predefines. */
struct Lv2State
{
    juce::String problem; // empty when the block reads whole
    juce::String owner;   // the URI after lv2:appliesTo of its preset
};

/** The deepest nesting of blank nodes and collections outside strings, IRIs and comments. */
int turtleNesting (const char* text, size_t size)
{
    // Counts brackets ahead of the parser and steps over text where they mean nothing: "[ a ( 1 [
    // ] ) ]" gives 3. Broken text is not reported here; a string or IRI without an end just runs
    // the scan to its end.
    int depth = 0, deepest = 0;

    for (size_t i = 0; i < size; ++i)
    {
        const auto c = text[i];

        if (c == '\\')
        {
            ++i;
        }
        else if (c == '#')
        {
            while (i < size && text[i] != '\n')
                ++i;
        }
        else if (c == '<')
        {
            while (i < size && text[i] != '>')
                ++i;
        }
        else if (c == '"' || c == '\'')
        {
            // Three quotes open a long string, in which one or two quotes in a row are content. An
            // empty short string has no third quote, so it ends at its second one.
            const auto isLong = i + 2 < size && text[i + 1] == c && text[i + 2] == c;
            i += isLong ? 3 : 1;

            for (; i < size; ++i)
            {
                if (text[i] == '\\')
                    ++i;
                else if (text[i] == c && (! isLong || (i + 2 < size && text[i + 1] == c && text[i + 2] == c)))
                    break;
            }

            // Here i stands on the first of the three closing quotes; two steps bring it to the
            // last, and the loop's own ++i passes that.
            i += isLong ? 2 : 0;
        }
        else if (c == '[' || c == '(')
        {
            deepest = juce::jmax (deepest, ++depth);
        }
        else if (c == ']' || c == ')')
        {
            --depth;
        }
    }

    return deepest;
}

/** Reads the Turtle text the way the LV2 library's state reader does, noting the first
    error instead of printing it, and the preset that it would apply. */
class TurtleRead
{
public:
    // The whole parse runs in the constructor, and the three public fields are its result. Look at
    // error first: when it is set, the other two may stem from part of the text.
    TurtleRead (const char* text, size_t length)
        : env (serd_env_new (nullptr))
    {
        // Set before the read, so that "pset:Preset" expands even if the text declares no such
        // prefix. A declaration in the text comes through onPrefix and replaces the one set here.
        for (const auto& [prefix, uri] : { std::pair { "atom", "http://lv2plug.in/ns/ext/atom#" },
                                           std::pair { "lv2", "http://lv2plug.in/ns/lv2core#" },
                                           std::pair { "pset", "http://lv2plug.in/ns/ext/presets#" },
                                           std::pair { "rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#" },
                                           std::pair { "rdfs", "http://www.w3.org/2000/01/rdf-schema#" },
                                           std::pair { "state", "http://lv2plug.in/ns/ext/state#" },
                                           std::pair { "xsd", "http://www.w3.org/2001/XMLSchema#" } })
            serd_env_set_prefix_from_strings (env, reinterpret_cast<const uint8_t*> (prefix), reinterpret_cast<const uint8_t*> (uri));

        auto* reader = serd_reader_new (SERD_TURTLE, this, nullptr, onBase, onPrefix, onStatement, nullptr);
        serd_reader_set_error_sink (reader, onError, this);
        Source source { text, length };
        serd_reader_read_source (reader, Source::read, Source::noError, &source, nullptr, 4096);
        serd_reader_free (reader);
    }

    ~TurtleRead() { serd_env_free (env); }

    juce::String error;
    juce::String firstPreset;
    std::map<juce::String, juce::String> appliesTo;

private:
    // The text in place, without the terminating zero a string would need.
    struct Source
    {
        const char* next;
        size_t left;

        static size_t read (void* buffer, size_t size, size_t count, void* stream)
        {
            auto& source = *static_cast<Source*> (stream);
            // Like fread, hands out whole items: with size 4 and 10 bytes left, at most 8 bytes
            // are copied, and 2 is returned. A return of 0 tells the reader that the text has
            // ended.
            const auto bytes = juce::jmin (size * count, source.left - source.left % size);
            std::memcpy (buffer, source.next, bytes);
            source.next += bytes;
            source.left -= bytes;
            return bytes / size;
        }

        static int noError (void*) { return 0; }
    };

    SerdEnv* env;

    static TurtleRead& self (void* handle) { return *static_cast<TurtleRead*> (handle); }

    static SerdStatus onBase (void* handle, const SerdNode* uri)
    {
        return serd_env_set_base_uri (self (handle).env, uri);
    }

    static SerdStatus onPrefix (void* handle, const SerdNode* name, const SerdNode* uri)
    {
        return serd_env_set_prefix (self (handle).env, name, uri);
    }

    // Gives a node's full text, so that nodes compare equal however they were written. Blank nodes
    // and literals have no prefix and are copied as they are. A node that cannot be expanded sets
    // error, unless one is set already, and gives an empty string; the parse goes on.
    juce::String expand (const SerdNode* node)
    {
        if (node->type == SERD_BLANK || node->type == SERD_LITERAL)
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (node->buf), (int) node->n_bytes);

        auto full = serd_env_expand_node (env, node);

        if (full.buf == nullptr)
        {
            if (error.isEmpty())
                error = "is not an LV2 plug-in's state: it uses \"" + juce::String::fromUTF8 (reinterpret_cast<const char*> (node->buf), (int) node->n_bytes) + "\", whose prefix it does not define";

            return {};
        }

        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (full.buf), (int) full.n_bytes);
        serd_node_free (&full);
        return text;
    }

    // The predicate is expanded in each statement, so an undefined prefix there is an error even
    // where the statement is of no interest. Owners are kept for all subjects, because
    // lv2:appliesTo may come before the statement that makes its subject a preset. emplace keeps
    // the first owner of a subject.
    static SerdStatus onStatement (void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject, const SerdNode* predicate,
                                   const SerdNode* object, const SerdNode*, const SerdNode*)
    {
        auto& read = self (handle);
        const auto p = read.expand (predicate);

        if (p == kRdfType && read.firstPreset.isEmpty() && read.expand (object) == kPresetType)
            read.firstPreset = read.expand (subject);
        else if (p == kAppliesTo)
            read.appliesTo.emplace (read.expand (subject), read.expand (object));

        return SERD_SUCCESS;
    }

    static SerdStatus onError (void* handle, const SerdError* e)
    {
        auto& read = self (handle);

        if (read.error.isEmpty())
        {
            char message[256];
            va_list args;
            // The argument list belongs to serd, so it is read through a copy.
            va_copy (args, *e->args);
            std::vsnprintf (message, sizeof (message), e->fmt, args);
            va_end (args);

            const auto what = juce::String (message).trim();
            const auto where = "line " + juce::String (e->line) + ", column " + juce::String (e->col);
            // Relies on serd's wording: without "end of file" in the message, a text cut short is
            // reported as wrong at that position.
            read.error = what.contains ("end of file") ? "is cut short: its Turtle text ends inside a statement (" + where + ")"
                                                       : "is not an LV2 plug-in's state: its Turtle text is wrong at " + where + " (" + what + ")";
        }

        return SERD_SUCCESS;
    }
};

// On return exactly one of problem and owner is filled. The state must not be empty, which
// checkStateOwner sees to before the call.
Lv2State readLv2State (const juce::MemoryBlock& state)
{
    const auto* text = static_cast<const char*> (state.getData());
    const auto size = state.getSize();
    // Equals size when there is no zero byte. "abc" and a zero has size 4 and length 3 and passes;
    // "ab", a zero and "c" has length 2 and is refused.
    const auto length = strnlen (text, size);

    // The host appends a zero and reads up to the first one: anything after a zero is lost.
    if (length + 1 < size || (length + 1 == size && text[length] != 0))
        return { "is not an LV2 plug-in's state: it is not text (a zero byte at byte " + juce::String ((juce::int64) length) + ")", {} };

    if (length > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return { "is not an LV2 plug-in's state: it is not UTF-8 text", {} };

    // Has to come before the parse, whose recursion this limit bounds.
    if (turtleNesting (text, length) > kMaxTurtleNesting)
        return { "is not an LV2 plug-in's state: it nests more than " + juce::String (kMaxTurtleNesting) + " levels deep", {} };

    const TurtleRead read (text, length);

    // Tested before the preset, since a text that goes wrong later on may already have given one.
    if (read.error.isNotEmpty())
        return { read.error, {} };

    if (read.firstPreset.isEmpty())
        return { "is not an LV2 plug-in's state as --state-out writes it: nothing in it is a preset (pset:Preset)", {} };

    // Joins the findings by subject: if urn:p is the first preset and urn:p applies to urn:c, the
    // owner is urn:c. Owners of other subjects do not count.
    const auto owner = read.appliesTo.find (read.firstPreset);

    if (owner == read.appliesTo.end() || owner->second.isEmpty())
        return { "is not an LV2 plug-in's state as --state-out writes it: its preset names no plug-in (lv2:appliesTo)", {} };

    return { {}, owner->second };
}

/** True for the framework's VST3 host's block, read with the same care as a project's. */
bool isVst3State (const juce::MemoryBlock& state)
{
    // The size is capped because parse takes an int. A null result is an answer here, not an
    // error: the block is of some other kind.
    const auto xml = varnel::stateBlock::parse (state.getData(), (int) juce::jmin (state.getSize(), (size_t) std::numeric_limits<int>::max()));
    return xml != nullptr && xml->getChildByName ("IComponent") != nullptr;
}
} // namespace

juce::MemoryBlock readStateFile (const juce::File& file)
{
    if (file.isDirectory())
        throw stateError (file, "is a folder");

    if (! file.existsAsFile())
        throw stateError (file, "not found");

    // A pipe or a device would be read until it ends, if ever.
    struct stat info;

    // stat follows links, so a link to a regular file passes.
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        throw stateError (file, "is not a regular file");

    // Tested before loading, so an oversized file takes up no memory. A file of exactly 64 MiB,
    // 67108864 bytes, still passes.
    if (file.getSize() > kMaxStateFileBytes)
        throw stateError (file, "is " + juce::File::descriptionOfSizeInBytes (file.getSize()) + ", larger than any plug-in state (at most " + juce::File::descriptionOfSizeInBytes (kMaxStateFileBytes) + ")");

    juce::MemoryBlock state;

    if (! file.loadFileAsData (state))
        throw stateError (file, "cannot be read (no permission to read it?)");

    return state;
}

juce::String checkStateOwner (const juce::File& file, const juce::MemoryBlock& state, const juce::PluginDescription& plugin)
{
    if (state.isEmpty())
        return {};

    const auto path = "state file " + file.getFullPathName();

    if (plugin.pluginFormatName == juce::VST3PluginFormat::getFormatName())
    {
        // The framework's VST3 host applies nothing else, and its reader trusts its input.
        if (! isVst3State (state))
        {
            // Parsed just to improve the message: an owner, if found, is named, and the problem is
            // not used.
            const auto lv2 = readLv2State (state);
            throw stateError (file, "is not a VST3 plug-in's state as --state-out writes it" + (lv2.owner.isNotEmpty() ? " (it is the LV2 plug-in " + lv2.owner + "'s)" : juce::String()));
        }

        return {};
    }

    // Asked before the Turtle checks, which would call the block broken text and not name its real
    // format.
    if (isVst3State (state))
        throw stateError (file, "is a VST3 plug-in's state, not an LV2 one");

    // The LV2 library reads what it can and applies the rest, printing only its own errors.
    const auto lv2 = readLv2State (state);

    if (lv2.problem.isNotEmpty())
        throw stateError (file, lv2.problem);

    // A mismatch is returned, not thrown, since ports with the same name can still take their
    // values.
    if (lv2.owner != plugin.fileOrIdentifier)
        return path + " is the state of " + lv2.owner + ", not of " + plugin.fileOrIdentifier + ": its values are applied by port name";

    return {};
}

void writeStateFile (const juce::File& target, const juce::MemoryBlock& state)
{
    // Not File::replaceWithData, which deletes the file for an empty state.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& file = temporary.getFile();

    // create comes first, so an empty state still leaves a file, which readStateFile reads back as
    // an empty state. On a throw, the destructor of temporary removes the hidden file.
    if (! file.create() || ! file.appendData (state.getData(), state.getSize()))
        throw writeError (target, "the folder is not writable");

    // An existing target keeps its old content up to this call, which puts the finished file in
    // its place.
    if (! temporary.overwriteTargetFileWithTemporary())
        throw writeError (target, "finishing the file failed");
}
} // namespace varnel::render
