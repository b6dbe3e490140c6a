/*
 * Checks a linked list that stores its callers' pointers: insertion, removal, failed removal and
 * destruction with a user-supplied destroy function. Passing nullptr as the element addresses the
 * head, while passing an element addresses its successor, so the tests reach head, middle and tail
 * through the same two calls. The tests that give no destroy function put addresses of locals in
 * the list; the last one hands over heap integers that the list must release.
 */
#include "device_services/linked_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Follows the next links from the head until null. The data are read as ints, so it fits only
// lists whose data point to live ints.
std::vector<int> contents(const linked_list &list)
{
    std::vector<int> out;
    for (list_element *e = list_head(&list); e != nullptr; e = list_next(e)) {
        out.push_back(*static_cast<int *>(list_data(e)));
    }
    return out;
}

int g_destroyed = 0;
// Frees what it counts, so the data must come from malloc, as new_int provides; the address of a
// local would break here.
void count_destroy(void *data)
{
    g_destroyed++;
    free(data);
}

int *new_int(int v)
{
    int *p = static_cast<int *>(malloc(sizeof(int)));
    *p = v;
    return p;
}

}  // namespace

TEST(LinkedList, HeadInsertsComeOutReversedAndTheFirstIsTheTail)
{
    int values[] = {1, 2, 3};
    linked_list list;
    list_init(&list, nullptr);
    // By reference, since the list keeps the address: a copy in the loop variable would be gone
    // after its pass.
    for (int &v : values) {
        ASSERT_EQ(0, list_insert_next(&list, nullptr, &v));
    }
    EXPECT_EQ((std::vector<int>{3, 2, 1}), contents(list));
    EXPECT_EQ(3, list_size(&list));
    EXPECT_EQ(&values[0], list_data(list_tail(&list)));
    EXPECT_TRUE(list_is_head(&list, list_head(&list)));
    EXPECT_TRUE(list_is_tail(&list, list_tail(&list)));
    EXPECT_FALSE(list_is_tail(&list, list_head(&list)));
    list_destroy(&list);
    EXPECT_EQ(0, list_size(&list));
    EXPECT_EQ(nullptr, list_head(&list));
}

TEST(LinkedList, InsertAndRemoveAfterAnElementKeepHeadAndTail)
{
    int a = 1, b = 2, c = 3;
    linked_list list;
    list_init(&list, nullptr);
    ASSERT_EQ(0, list_insert_next(&list, nullptr, &a));
    ASSERT_EQ(0, list_insert_next(&list, list_tail(&list), &b));  // behind the tail: new tail
    ASSERT_EQ(0, list_insert_next(&list, list_head(&list), &c));  // in the middle
    EXPECT_EQ((std::vector<int>{1, 3, 2}), contents(list));
    EXPECT_EQ(&b, list_data(list_tail(&list)));

    // Removing after the element before the tail makes that element the tail.
    list_element *before_tail = list_next(list_head(&list));
    void *out = nullptr;
    ASSERT_EQ(0, list_remove_next(&list, before_tail, &out));
    EXPECT_EQ(&b, out);
    EXPECT_EQ(before_tail, list_tail(&list));
    EXPECT_EQ((std::vector<int>{1, 3}), contents(list));

    // Removing the head of a one-element list empties head and tail.
    ASSERT_EQ(0, list_remove_next(&list, nullptr, &out));
    // The first removal took 1; this one takes 3, the last element, so out is &c and both ends
    // become null.
    ASSERT_EQ(0, list_remove_next(&list, nullptr, &out));
    EXPECT_EQ(&c, out);
    EXPECT_EQ(nullptr, list_head(&list));
    EXPECT_EQ(nullptr, list_tail(&list));
    list_destroy(&list);
}

TEST(LinkedList, FailedRemovalsSayWhyAndLeaveTheOutDataUntouched)
{
    int a = 1;
    linked_list list;
    list_init(&list, nullptr);
    // Starts non-null so that a failed removal which cleared it would show.
    void *out = &a;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, list_remove_next(&list, nullptr, &out));
    ASSERT_EQ(0, list_insert_next(&list, nullptr, &a));
    EXPECT_EQ(-1, list_remove_next(&list, list_tail(&list), &out));
    EXPECT_EQ(
        "list_remove_next : cannot remove element from empty list.\n"
        "list_remove_next : no element after tail\n",
        testing::internal::GetCapturedStdout());
    EXPECT_EQ(&a, out);
    EXPECT_EQ(1, list_size(&list));
    list_destroy(&list);
}

TEST(LinkedList, DestroyAppliesTheDestroyFunctionToEveryDatum)
{
    linked_list list;
    list_init(&list, count_destroy);
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(0, list_insert_next(&list, nullptr, new_int(i)));
    }
    g_destroyed = 0;
    list_destroy(&list);
    EXPECT_EQ(5, g_destroyed);
    EXPECT_EQ(nullptr, list.destroy);
    EXPECT_EQ(nullptr, list_tail(&list));
}
