#include "device_services/linked_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void list_init(linked_list *list, void (*destroy)(void *data))
{
    list->size = 0;
    list->destroy = destroy;
    list->head = nullptr;
    list->tail = nullptr;
}

void list_destroy(linked_list *list)
{
    void *data = nullptr;
    while (list->size > 0) {
        if (list_remove_next(list, nullptr, &data) == 0 && list->destroy != nullptr) {
            list->destroy(data);
        }
    }
    memset(list, 0, sizeof(*list));
}

int list_insert_next(linked_list *list, list_element *element, void *data)
{
    list_element *created = static_cast<list_element *>(malloc(sizeof(*created)));
    if (created == nullptr) {
        puts("list_insert_next : failed to create new element");
        return -1;
    }
    created->data = data;
    if (element == nullptr) {
        created->next = list->head;
        list->head = created;
        if (list->size == 0) {
            list->tail = created;
        }
    } else {
        created->next = element->next;
        element->next = created;
        if (element == list->tail) {
            list->tail = created;
        }
    }
    list->size++;
    return 0;
}

int list_remove_next(linked_list *list, list_element *element, void **data)
{
    if (list->size == 0) {
        puts("list_remove_next : cannot remove element from empty list.");
        return -1;
    }
    list_element *removed = nullptr;
    if (element == nullptr) {
        removed = list->head;
        list->head = removed->next;
        if (list->size == 1) {
            list->tail = nullptr;
        }
    } else {
        if (element->next == nullptr) {
            puts("list_remove_next : no element after tail");
            return -1;
        }
        removed = element->next;
        element->next = removed->next;
        if (removed == list->tail) {
            list->tail = element;
        }
    }
    *data = removed->data;
    free(removed);
    list->size--;
    return 0;
}

int list_size(const linked_list *list)
{
    return list->size;
}
list_element *list_head(const linked_list *list)
{
    return list->head;
}
list_element *list_tail(const linked_list *list)
{
    return list->tail;
}
int list_is_head(const linked_list *list, const list_element *element)
{
    return element == list->head;
}
int list_is_tail(const linked_list *list, const list_element *element)
{
    return element == list->tail;
}
void *list_data(const list_element *element)
{
    return element->data;
}
list_element *list_next(const list_element *element)
{
    return element->next;
}
