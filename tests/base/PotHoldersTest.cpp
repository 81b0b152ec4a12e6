/*
 * Checks the holders ObjectPot, ObjectString and ObjectInt, which wrap a Pot, a string and an
 * integer, and NotificationPotDataObject, which carries a kind number and a Pot payload. Holders
 * compare and hash by their held values, clones keep those values, and the object manager makes
 * each one from its class name. A notification keeps its value when written to a state dictionary,
 * read back and cloned.
 */
#include "base/object/Class.h"
#include "base/object/NotificationPotDataObject.h"
#include "base/object/ObjectInt.h"
#include "base/object/ObjectManager.h"
#include "base/object/ObjectPot.h"
#include "base/object/ObjectStateReader.h"
#include "base/object/ObjectStateWriter.h"
#include "base/object/ObjectString.h"
#include "base/pot/PotArray.h"
#include "base/pot/PotDict.h"
#include "base/pot/PotString.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarn {
namespace {

TEST(PotHolders, EqualValuesMakeEqualHolders)
{
    ObjectPot two(Pot(2));
    ObjectPot twoDouble(Pot(2.0));
    ObjectPot text(Pot("2"));
    // ObjectPot compares like Pot values, so Int 2 and Double 2.0 are equal and hash alike.
    EXPECT_TRUE(two.isEqual(&twoDouble));
    EXPECT_EQ(two.hash(), twoDouble.hash());
    EXPECT_FALSE(two.isEqual(&text));
    EXPECT_LT(two.compare(&text), 0); // numbers before strings
    // A null holder is never equal.
    EXPECT_FALSE(two.isEqual(nullptr));
    EXPECT_EQ(two.value().asInt(), 2);

    ObjectString a(PotString("abc"));
    ObjectString b(PotString("abc"));
    ObjectString c(PotString("abd"));
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_EQ(a.hash(), b.hash());
    // Strings compare by text, so "abc" before "abd" gives -1.
    EXPECT_EQ(a.compare(&c), -1);
    EXPECT_EQ(a.name(), "abc");
    EXPECT_EQ(a.value().kind(), PotKind::String);

    ObjectInt five(5);
    ObjectInt alsoFive(5);
    ObjectInt six(6);
    EXPECT_TRUE(five.isEqual(&alsoFive));
    EXPECT_EQ(five.compare(&six), -1);
    EXPECT_EQ(six.compare(&five), 1);
    EXPECT_EQ(five.value().asInt(), 5);
    // Holders of different kinds are never equal.
    EXPECT_FALSE(five.isEqual(&two));
}

TEST(PotHolders, ClonesKeepTheirValue)
{
    ObjectPot pot(Pot("held"));
    std::unique_ptr<ObjectPot> copy(pot.clone());
    EXPECT_TRUE(copy->isEqual(&pot));
    std::unique_ptr<ObjectInt> number(ObjectInt(9).clone());
    EXPECT_EQ(number->number(), 9);
    std::unique_ptr<ObjectString> text(ObjectString(PotString("t")).clone());
    EXPECT_EQ(text->text(), "t");
}

TEST(PotHolders, MadeByClassName)
{
    const char* names[] = {"ObjectPot", "ObjectString", "ObjectInt", "NotificationPotDataObject"};
    for (const char* name : names) {
        // createInstance makes a new owned object from the registered class name; a null result
        // would mean the name is not registered.
        std::unique_ptr<Object> object(ObjectManager::instance().createInstance(name));
        ASSERT_NE(object, nullptr) << name;
        EXPECT_STREQ(object->classObject()->className(), name);
    }
}

TEST(NotificationPotData, CarriesItsValueThroughWriteReadAndClone)
{
    PotArray data;
    data.append(Pot("line"));
    data.append(Pot(3));
    // The first argument is null here, and 7 is the kind number.
    NotificationPotDataObject notification(nullptr, 7, data);
    EXPECT_EQ(notification.kind(), 7);
    EXPECT_EQ(notification.data(), data);

    // stateOf writes the notification under the keys "data" and "kind".
    PotDict state = ObjectStateWriter::stateOf(notification);
    EXPECT_EQ(state.at(Pot("data")), data);
    EXPECT_EQ(state.at(Pot("kind")).asInt(), 7);

    NotificationPotDataObject read;
    ObjectStateReader reader(state);
    // Reading that state into a default-made notification restores both fields.
    read.read(reader);
    EXPECT_EQ(read.kind(), 7);
    EXPECT_EQ(read.data(), data);

    std::unique_ptr<NotificationObject> clone(notification.clone());
    ASSERT_NE(clone, nullptr);
    // clone returns the NotificationObject base, so the class is checked before the static_cast.
    ASSERT_TRUE(clone->isKindOf<NotificationPotDataObject>());
    EXPECT_EQ(static_cast<NotificationPotDataObject*>(clone.get())->data(), data);

    notification.setData(Pot("other"));
    EXPECT_EQ(notification.data().asString(), "other");
}

} // namespace
} // namespace quarn
