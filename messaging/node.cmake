# The Windows layer over the messaging library: binding, locks, service node
# and the dispatcher SvcReceive. A program that links it also links the
# library's load-time AllocateMessage/FreeMessage: wkdipc32_import, or
# message_test_allocator for tests that must not load the real library.
add_library(messaging_node STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DynamicLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessagingBinding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MutexSemaphore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventSemaphore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SvcReceive.cpp)
target_include_directories(messaging_node PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(messaging_node PUBLIC messaging_blocks user32 kernel32)
if(MINGW)
  # The program exports SvcReceive under its plain name, not SvcReceive@12.
  target_link_options(messaging_node INTERFACE -Wl,--kill-at)
endif()
