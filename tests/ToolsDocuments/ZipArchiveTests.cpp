#include "ToolsDocuments/ZipArchive.h"
#include <gtest/gtest.h>
TEST(ZipArchive, Placeholder) { EXPECT_FALSE(ToolsDocuments::ZipArchive::looksLikeZip("ab")); }
