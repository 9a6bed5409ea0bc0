/*
 * Builds both editor flavours, runs one timer tick, and checks the 720×584 size and that a
 * snapshot paints a valid image.
 */
#include "editor/EditorFixture.h"

#include <gtest/gtest.h>

namespace qel::test
{

TEST (EditorSmoke, BothFlavoursBuildTickAndCloseAt720x584)
{
    for (auto flavour : { Flavour::standalone, Flavour::plugin })
    {
        EditorFixture f (flavour);
        f.editor->timerCallback();
        EXPECT_EQ (f.editor->getWidth(), 720);
        EXPECT_EQ (f.editor->getHeight(), 584);
        EXPECT_TRUE (snapshot (*f.editor).isValid());
    }
}

} // namespace qel::test
