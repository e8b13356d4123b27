#include "administration/rights_manager.h"

#include <gtest/gtest.h>

using namespace vexlo;

TEST(RightsManagerTest, NothingIsGrantedBeforeTheRightsAreLoaded)
{
    RightsManager rights;
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_FALSE(rights.HasRight(""));
}

TEST(RightsManagerTest, OnlyTheValueOneGrantsARight)
{
    RightsManager rights;
    rights.SetRight("APPLICATION_OBJ_CALLBACK", "1");
    rights.SetRight("APPLICATION_OBJ_PHONE", "0");
    rights.SetRight("APPLICATION_OBJ_SEND_FILE", "11");
    rights.SetRight("MODERATED CHAT_VIEW", " 1");
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_SEND_FILE"));
    EXPECT_FALSE(rights.HasRight("MODERATED CHAT_VIEW"));
    EXPECT_FALSE(rights.HasRight("application_obj_callback")); // names compare exactly
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_KICK_VISITOR"));
}

TEST(RightsManagerTest, ClearingTheRightsRevokesEveryRight)
{
    RightsManager& rights = GetRightsManager();
    EXPECT_EQ(&rights, &GetRightsManager());
    rights.SetRight("APPLICATION_OBJ_CALLBACK", "1");
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    rights.ClearRights();
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_TRUE(rights.GetRights().empty());
}
