# The sync console's item table with its sortable data table, the item detail dialog with
# the log view, the shared error report form, error card and error records dialog, and the
# agent error dialog.
target_sources(vardelo_app PRIVATE
  src/widgets/custom_table/custom_data_table.cpp src/widgets/custom_table/custom_data_table.h
  src/screens/sync/shared/error_box.cpp src/screens/sync/shared/error_box.h
  src/screens/sync/shared/error_card.cpp src/screens/sync/shared/error_card.h
  src/screens/sync/shared/style_colors.h
  src/screens/sync/shared/report_error_form_state.cpp src/screens/sync/shared/report_error_form_state.h
  src/screens/sync/shared/report_error_form.cpp src/screens/sync/shared/report_error_form.h
  src/screens/sync/shared/error_records_dialog.cpp src/screens/sync/shared/error_records_dialog.h
  src/screens/sync/sync_item/sync_log_tree.cpp src/screens/sync/sync_item/sync_log_tree.h
  src/screens/sync/sync_item/sync_log_model.cpp src/screens/sync/sync_item/sync_log_model.h
  src/screens/sync/sync_item/sync_logs_widget.cpp src/screens/sync/sync_item/sync_logs_widget.h
  src/screens/sync/sync_item/sync_item_list_state.cpp src/screens/sync/sync_item/sync_item_list_state.h
  src/screens/sync/sync_item/sync_item_list.cpp src/screens/sync/sync_item/sync_item_list.h
  src/screens/sync/sync_item/sync_item_detail_dialog.cpp src/screens/sync/sync_item/sync_item_detail_dialog.h
  src/screens/sync/sync_top_bar/sync_agent_error_dialog.cpp src/screens/sync/sync_top_bar/sync_agent_error_dialog.h
)

# The table offscreen: sort clicks, scroll hooks, shading and the empty text.
vardelo_app_gtest(vardelo_custom_table_tests
  SOURCES
    tests/custom_table_tests.cpp)

# The log tree's walks and dates, and the log view's cards.
vardelo_app_gtest(vardelo_sync_logs_tests
  SOURCES
    tests/sync_logs_tests.cpp)

if(TARGET sync_agent_fake)
  # Against the loopback sync agent: the item list, the report form, the detail and agent
  # error dialogs.
  vardelo_app_gtest(vardelo_sync_items_tests
    SOURCES
      tests/sync_items_support.h
      tests/sync_item_list_tests.cpp
      tests/sync_report_form_tests.cpp
      tests/sync_item_dialogs_tests.cpp
    LIBS sync_agent_fake vardelo_test_support)

  # The item table with its chips and the detail dialog's logs tab in a real window.
  vardelo_app_screenshots(vardelo_sync_items_screenshots
    SOURCES tests/sync_items_support.h tests/sync_screenshot_support.h tests/sync_items_screenshot_tests.cpp SCREEN 1600x1000
    LIBS sync_agent_fake vardelo_test_support)
endif()
