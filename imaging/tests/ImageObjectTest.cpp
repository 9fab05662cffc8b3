#include "imaging/CxImage.h"

#include <gtest/gtest.h>

using namespace imaging;

TEST(ImageObject, Placeholder)
{
    CxImage img(4, 4, 24);
    EXPECT_TRUE(img.IsValid());
}
