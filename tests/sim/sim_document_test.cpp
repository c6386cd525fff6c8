// SPDX-License-Identifier: GPL-3.0-or-later
// The poll reply is stitched from compressed pieces that the world caches between
// polls; it must always inflate to exactly the current document.
#include "sim/sim_document.h"
#include "sim/sim_text.h"
#include "sim/sim_world.h"

#include <gtest/gtest.h>

namespace {

TEST(SimDocument, ReplyInflatesToTheCurrentDocumentAsTheSiteChanges)
{
    SimWorldConfig config;
    config.seed = 9;
    config.visitors = 300;
    config.speed = 3;
    SimParseTimestamp("20260301080000", config.startMs);
    SimWorld world(config);
    for (int level : {1, 6, 9}) {
        for (int poll = 0; poll < 15; ++poll) {
            world.AdvanceTo(world.Now() + 7000);
            // Chats make long changing parts, which travel compressed rather than stored.
            for (const auto &[order, v] : world.Visitors())
                if (v->request)
                    world.Accept(v->sid);
            std::string xml;
            SimBuildUpdateDocument(world, xml);
            std::string inflated;
            ASSERT_TRUE(SimZlibDecompress(SimBuildUpdateReply(world, level), inflated))
                << "level " << level << " poll " << poll;
            ASSERT_EQ(inflated, xml) << "level " << level << " poll " << poll;
        }
    }
}

TEST(SimDocument, EmptySiteAndLongTextsStillMakeOneValidStream)
{
    SimWorldConfig config;
    config.visitors = 0;
    SimWorld world(config);
    std::string xml, inflated;
    SimBuildUpdateDocument(world, xml);
    ASSERT_TRUE(SimZlibDecompress(SimBuildUpdateReply(world, 6), inflated));
    EXPECT_EQ(inflated, xml);

    // A text longer than one stored block (64 KiB) in a visitor's changing part.
    const std::string sid = world.AddVisitor({});
    world.VisitorRequestChat(sid, "", "", std::string(70000, 'q'));
    xml.clear();
    SimBuildUpdateDocument(world, xml);
    ASSERT_TRUE(SimZlibDecompress(SimBuildUpdateReply(world, 1), inflated));
    EXPECT_EQ(inflated, xml);
}

} // namespace
