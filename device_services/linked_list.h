// A minimal singly linked list of untyped data pointers; the address maps keep their
// per-device maps, field lists, lookup caches and formatted names in it.
#pragma once

typedef struct list_element {
    void *data;
    struct list_element *next;
} list_element;

typedef struct linked_list {
    int size;
    void (*destroy)(void *data); /* applied to every datum by list_destroy, or none */
    list_element *head;
    list_element *tail;
} linked_list;

void list_init(linked_list *list, void (*destroy)(void *data));
void list_destroy(linked_list *list);

/* Inserts behind element, or at the head when element is none. 0, or -1 without memory. */
int list_insert_next(linked_list *list, list_element *element, void *data);
/* Unlinks the successor of element (the head when none) and hands its datum out. 0 or -1. */
int list_remove_next(linked_list *list, list_element *element, void **data);

int list_size(const linked_list *list);
list_element *list_head(const linked_list *list);
list_element *list_tail(const linked_list *list);
int list_is_head(const linked_list *list, const list_element *element);
int list_is_tail(const linked_list *list, const list_element *element);
void *list_data(const list_element *element);
list_element *list_next(const list_element *element);
