/*
 * Checks error objects and the reference counting they rely on. TextError and ReactiveError are
 * error classes registered with the class system, and every one alive is counted in s_live, so the
 * fixture's TearDown can require that each test leaves none alive. PrefixReaction accepts errors
 * by message prefix and counts how often it was asked. The tests cover severity texts, equality,
 * copies made by raise and clone, ErrorList bodies shared by copies until cleared, and
 * findReaction's order and its copying of shared reactions. The ReferenceStory tests follow Ref
 * ownership with a counted Dispatcher.
 */
#include "base/errors/ErrorList.h"
#include "base/errors/ErrorObject.h"
#include "base/errors/ErrorReaction.h"
#include "base/errors/ErrorReactionList.h"
#include "base/errors/Severities.h"
#include "base/object/Class.h"
#include "base/object/ObjectManager.h"
#include "base/object/RefCounted.h"
#include "base/pot/PotString.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace quarn {

// An error with a text of its own, as the system's error classes have.
class TextError : public ErrorObject {
public:
    QUARN_OBJECT(TextError);
    [[noreturn]] void raise() const override;
    Ref<ErrorObject> cloneError() const override;

    // Raised by every constructor, copies included, and lowered by the destructor; it counts
    // ReactiveError objects too.
    static int s_live;
    static Ref<TextError> create(std::string text) { return adoptRef(new TextError(std::move(text))); }
    std::string message() const override { return m_text; }

protected:
    // Only create builds one, and adoptRef takes over the single reference the new object starts
    // with.
    explicit TextError(std::string text = {}) : m_text(std::move(text)) { ++s_live; }
    // Copies raise the count too, so the thrown copy and clones show up in s_live.
    TextError(const TextError& other) : ErrorObject(other), m_text(other.m_text) { ++s_live; }
    ~TextError() override { --s_live; }

private:
    std::string m_text;
};
int TextError::s_live = 0;

// Registering with ErrorObject as parent gives className "TextError" and lets
// isKindOf<ErrorObject> hold.
QUARN_REGISTER_ERROR_CLASS(TextError, ErrorObject);

// Accepts errors whose message starts with its prefix, counting the times
// it was asked.
class PrefixReaction : public ErrorReaction {
public:
    static Ref<PrefixReaction> create(std::string prefix) { return adoptRef(new PrefixReaction(std::move(prefix))); }
    bool accepts(const ErrorObject& error) override
    {
        // Every question counts, a rejection as much as an acceptance.
        ++m_asked;
        return error.message().starts_with(m_prefix);
    }
    // A copy has the same prefix but starts again at zero questions, which lets the findReaction
    // test tell whether it was asked or an original was.
    Ref<ErrorReaction> copy() const override { return adoptRef<ErrorReaction>(new PrefixReaction(m_prefix)); }
    int asked() const { return m_asked; }

protected:
    explicit PrefixReaction(std::string prefix) : m_prefix(std::move(prefix)) {}

private:
    std::string m_prefix;
    int m_asked = 0;
};

// An error that offers reactions of its own.
class ReactiveError : public TextError {
public:
    static Ref<ReactiveError> create(std::string text, ErrorReactionList reactions)
    {
        return adoptRef(new ReactiveError(std::move(text), std::move(reactions)));
    }
    // Hands back its own list, so findReaction without arguments asks these reactions.
    ErrorReactionList newReactionList() const override { return m_reactions; }

protected:
    ReactiveError(std::string text, ErrorReactionList reactions)
        : TextError(std::move(text))
        , m_reactions(std::move(reactions))
    {
    }

private:
    ErrorReactionList m_reactions;
};

// Counted objects die only through release(): neither the stack nor a
// stray delete can end them.
static_assert(!std::is_destructible_v<ErrorObject>);
static_assert(!std::is_destructible_v<TextError>);
static_assert(!std::is_destructible_v<RefCounted>);
static_assert(!std::is_destructible_v<ErrorListImpl>);

namespace {

class ErrorTest : public ::testing::Test {
protected:
    // Each test must leave no TextError alive, which proves both releasing and no premature
    // deletion.
    void TearDown() override { EXPECT_EQ(TextError::s_live, 0) << "an error leaked or died too early"; }
};

TEST_F(ErrorTest, TextsForEachSeverity)
{
    // Without a severity, the name is the bare message, and the short text still starts with 'E'.
    struct Case {
        const Severity* severity;
        const char* name;
        const char* shortText;
    } cases[] = {
        {&ErrorSeverity::instance(), "Error: disk full", "Edisk full"},
        {&FatalSeverity::instance(), "FatalError: disk full", "Fdisk full"},
        {&WarningSeverity::instance(), "Warning: disk full", "Wdisk full"},
        {&InfoSeverity::instance(), "Information: disk full", "Idisk full"},
        {nullptr, "disk full", "Edisk full"},
    };
    for (const Case& c : cases) {
        Ref<TextError> error = TextError::create("disk full");
        error->setSeverity(c.severity);
        EXPECT_EQ(error->name(), PotString(c.name));
        EXPECT_EQ(error->shortText(), c.shortText);
        EXPECT_EQ(error->message(), "disk full");
    }
}

TEST_F(ErrorTest, NewErrorHasDefaultSeverityAndOneReference)
{
    Ref<TextError> error = TextError::create("x");
    EXPECT_EQ(error->severity(), &ErrorSeverity::instance());
    // The single reference is the one create adopted.
    EXPECT_EQ(error->referenceCount(), 1);
    EXPECT_TRUE(error->isKindOf<ErrorObject>());
    EXPECT_STREQ(error->classObject()->className(), "TextError");
}

TEST_F(ErrorTest, SeveritiesAreSingletonsWithNamesAndCodes)
{
    EXPECT_EQ(&ErrorSeverity::instance(), &ErrorSeverity::instance());
    EXPECT_TRUE(FatalSeverity::instance().isKindOf<ErrorSeverity>());
    EXPECT_FALSE(WarningSeverity::instance().isKindOf<ErrorSeverity>());
    EXPECT_EQ(InfoSeverity::instance().name(), PotString("Information"));
    EXPECT_STREQ(WarningSeverity::instance().code(), "W");
}

TEST_F(ErrorTest, SameErrorNeedsSameSeverityAndMessage)
{
    Ref<TextError> a = TextError::create("lost");
    Ref<TextError> b = TextError::create("lost");
    Ref<TextError> c = TextError::create("found");
    EXPECT_TRUE(a->sameError(*b));
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->sameError(*c));
    b->setSeverity(&WarningSeverity::instance());
    EXPECT_FALSE(a->sameError(*b)) << "same text, other severity";
    EXPECT_FALSE(a->isEqual(b.get()));
    // An object that is not an error never equals one, nor does null.
    Object plain;
    EXPECT_FALSE(a->isEqual(&plain));
    EXPECT_FALSE(a->isEqual(nullptr));
    // A severity is compared by identity, not by its name.
    b->setSeverity(&FatalSeverity::instance());
    a->setSeverity(&ErrorSeverity::instance());
    EXPECT_FALSE(a->sameError(*b));
}

// raise throws a copy of its own class: during the catch two are alive, and after it only the
// original, whose count is unchanged.
TEST_F(ErrorTest, RaiseThrowsACopyOfTheOwnClass)
{
    Ref<TextError> error = TextError::create("boom");
    error->setSeverity(&WarningSeverity::instance());
    try {
        error->raise();
        ADD_FAILURE() << "raise returned";
    } catch (const TextError& thrown) {
        EXPECT_NE(&thrown, error.get());
        EXPECT_EQ(thrown.message(), "boom");
        EXPECT_EQ(thrown.severity(), &WarningSeverity::instance());
        EXPECT_EQ(TextError::s_live, 2);
    }
    EXPECT_EQ(TextError::s_live, 1);
    EXPECT_EQ(error->referenceCount(), 1);
}

TEST_F(ErrorTest, CloneIsANewErrorWithOneReference)
{
    Ref<TextError> error = TextError::create("copy me");
    error->setSeverity(&InfoSeverity::instance());
    // A clone starts with one reference, held by the returned Ref.
    Ref<ErrorObject> copy = error->cloneError();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), error.get());
    EXPECT_EQ(copy->referenceCount(), 1);
    EXPECT_EQ(copy->classObject(), TextError::staticClass());
    EXPECT_TRUE(copy->sameError(*error));

    // clone() gives a raw pointer without a Ref; since the destructor is not public, it is ended
    // through ObjectManager::dispose.
    Object* raw = error->clone();
    EXPECT_TRUE(raw->isEqual(error.get()));
    ObjectManager::dispose(raw);
}

TEST_F(ErrorTest, ListsShareUntilCleared)
{
    Ref<TextError> first = TextError::create("first");
    Ref<TextError> second = TextError::create("second");
    // add returns false for an error already listed and for null, and each added error gains one
    // reference.
    ErrorList list = first->newErrorList();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(list.add(first));
    EXPECT_FALSE(list.add(first)) << "an error is in a list once";
    EXPECT_FALSE(list.add(static_cast<ErrorObject*>(nullptr)));
    EXPECT_EQ(first->referenceCount(), 2) << "the list holds one reference";

    // Copies share one body, so the copy's add shows in list too.
    ErrorList copy = list;
    copy.add(second);
    EXPECT_EQ(list.count(), 2u) << "copies share their entries";
    EXPECT_EQ(second->referenceCount(), 2);

    // Clearing one copy detaches it from the shared body. The other copy keeps the entries, and
    // they are released only when the last body is cleared.
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    ASSERT_EQ(copy.count(), 2u) << "the other copy keeps the old entries";
    EXPECT_EQ(copy.entries()[0].get(), first.get());
    EXPECT_EQ(copy.entries()[1].get(), second.get());
    EXPECT_TRUE(copy.contains(second.get()));
    EXPECT_FALSE(list.contains(second.get()));

    copy.clear();
    EXPECT_EQ(first->referenceCount(), 1) << "the last body released its entries";
    EXPECT_EQ(second->referenceCount(), 1);
}

TEST_F(ErrorTest, ListAloneKeepsItsErrorsAlive)
{
    {
        ErrorList list;
        // The list holds the only reference, so the error lives exactly as long as a list holds
        // it.
        list.add(TextError::create("held by the list"));
        EXPECT_EQ(TextError::s_live, 1);
        ErrorList assigned;
        assigned = list;
        list.clear();
        EXPECT_EQ(TextError::s_live, 1);
        EXPECT_EQ(assigned.entries()[0]->referenceCount(), 2) << "one for the list, one for the walk's copy";
    }
    EXPECT_EQ(TextError::s_live, 0);
}

TEST_F(ErrorTest, FindReactionAsksInOrderAndCopiesSharedOnes)
{
    // Both reactions are also held by the test, so findReaction asks copies of them, in order: a
    // copy of net rejects, a copy of disk accepts and has been asked once, and the originals stay
    // at zero.
    Ref<PrefixReaction> net = PrefixReaction::create("net");
    Ref<PrefixReaction> disk = PrefixReaction::create("disk");
    ErrorReactionList reactions;
    reactions.add(net);
    reactions.add(disk);

    Ref<ReactiveError> error = ReactiveError::create("disk full", reactions);
    Ref<ErrorReaction> found = error->findReaction();
    ASSERT_TRUE(found);
    // Both reactions are held by the test as well, so copies were asked.
    EXPECT_NE(found.get(), disk.get());
    EXPECT_EQ(net->asked(), 0);
    EXPECT_EQ(disk->asked(), 0);
    EXPECT_EQ(static_cast<PrefixReaction*>(found.get())->asked(), 1);

    Ref<ReactiveError> other = ReactiveError::create("cpu hot", reactions);
    // No reaction accepts "cpu hot", so the result is null.
    EXPECT_FALSE(other->findReaction());

    // A reaction held by the list alone is asked itself.
    ErrorReactionList own;
    // Held by the list alone, the reaction is asked directly, and the same object comes back.
    own.add(PrefixReaction::create("cpu"));
    Ref<ErrorReaction> itself = other->findReaction(own);
    ASSERT_TRUE(itself);
    EXPECT_EQ(itself.get(), own.entries()[0].get());

    Ref<TextError> plain = TextError::create("disk full");
    EXPECT_FALSE(plain->findReaction()) << "no reactions of its own";
    EXPECT_EQ(plain->newReactionList().count(), 0u);
}

// The ownership stories of the system, under our convention that a new
// counted object carries its maker's reference.
TEST_F(ErrorTest, StoryErrorHandedToAHandler)
{
    // The maker detects a failure and hands the error to a handler that
    // keeps it; then the maker lets go.
    Ref<ErrorObject> kept;
    {
        // create's reference plus the handler's make two; leaving the block drops create's.
        Ref<TextError> made = TextError::create("refused");
        kept = made; // the handler's own reference
        EXPECT_EQ(made->referenceCount(), 2);
    }
    EXPECT_EQ(kept->referenceCount(), 1);
    EXPECT_EQ(TextError::s_live, 1);
    kept = nullptr;
    EXPECT_EQ(TextError::s_live, 0);
}

TEST_F(ErrorTest, StoryRawReferenceHandedAcross)
{
    // A raw reference leaves a Ref, travels as a pointer and is adopted on
    // the other side: no count changes on the way.
    Ref<TextError> made = TextError::create("travel");
    // leakRef gives up the Ref's hold without releasing it, and adoptRef takes it back without
    // adding, so the count stays at 1 throughout.
    TextError* inTransit = made.leakRef();
    EXPECT_EQ(inTransit->referenceCount(), 1);
    Ref<TextError> received = adoptRef(inTransit);
    EXPECT_EQ(received->referenceCount(), 1);
}

// A plain counted object whose live instances are counted in s_live.
class Dispatcher : public RefCounted {
public:
    static int s_live;
    static Ref<Dispatcher> create() { return adoptRef(new Dispatcher); }

protected:
    Dispatcher() { ++s_live; }
    ~Dispatcher() override { --s_live; }
};
int Dispatcher::s_live = 0;

// Serves one dispatcher and holds a reference on it while it exists.
struct Handler {
    // Copying the Ref adds the handler's own reference.
    explicit Handler(const Ref<Dispatcher>& d) : dispatcher(d) {}
    Ref<Dispatcher> dispatcher;
};

TEST(ReferenceStoryTest, DispatcherWithTwoHandlersAndARegistryEntry)
{
    Ref<Dispatcher> registryEntry = Dispatcher::create(); // born at 1: the entry's
    auto first = std::make_unique<Handler>(registryEntry);
    auto second = std::make_unique<Handler>(registryEntry);
    // One reference for the registry entry and one for each handler.
    EXPECT_EQ(registryEntry->referenceCount(), 3);
    Dispatcher* raw = registryEntry.get();
    registryEntry = nullptr; // the entry is removed
    EXPECT_EQ(raw->referenceCount(), 2);
    first.reset();
    EXPECT_EQ(Dispatcher::s_live, 1) << "alive while a handler serves it";
    second.reset();
    EXPECT_EQ(Dispatcher::s_live, 0);
}

TEST(ReferenceStoryTest, PluginReleasedOnceAtTheEnd)
{
    // Start-up makes the plugin and takes its reference at once; the one
    // release at the end deletes it.
    Ref<Dispatcher> plugin = Dispatcher::create();
    EXPECT_EQ(plugin->referenceCount(), 1);
    EXPECT_EQ(Dispatcher::s_live, 1);
    plugin = nullptr;
    EXPECT_EQ(Dispatcher::s_live, 0);
}

TEST(ReferenceStoryTest, ProtectorKeepsAnObjectAliveAcrossACallout)
{
    Ref<Dispatcher> owner = Dispatcher::create();
    Dispatcher* raw = owner.get();
    {
        // Unlike adoptRef, a Ref built from a raw pointer adds a reference, so the object outlives
        // the owner's release.
        Ref<Dispatcher> protector(raw); // adds a reference
        owner = nullptr;                // the callout drops the owner's
        EXPECT_EQ(Dispatcher::s_live, 1);
        EXPECT_EQ(protector->referenceCount(), 1);
    }
    EXPECT_EQ(Dispatcher::s_live, 0);
}

TEST(ReferenceStoryTest, RefConversionsAndMoves)
{
    Ref<Dispatcher> d = Dispatcher::create();
    Ref<RefCounted> base = d; // converting copy adds
    EXPECT_EQ(d->referenceCount(), 2);
    // A move leaves the source empty and the count unchanged; only copies add a reference.
    Ref<RefCounted> moved = std::move(base);
    EXPECT_FALSE(base);
    EXPECT_EQ(d->referenceCount(), 2);
    EXPECT_TRUE(moved == d);
    moved = moved; // self-assignment keeps the object
    EXPECT_EQ(d->referenceCount(), 2);
    moved.reset();
    EXPECT_EQ(d->referenceCount(), 1);
}

} // namespace
} // namespace quarn
