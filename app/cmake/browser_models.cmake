# The browser's models (search selection, dataset list, opened tabs), the connection notice,
# the shared controls, the program runner, and the shared UI library every screen uses.
target_link_libraries(vardelo_app PUBLIC ui_common)

set(VARDELO_DATASET_WEB_LINK_BASE "https://data.halvane.example/dataset/" CACHE STRING
  "Base address of a dataset's web page, ending in /dataset/")
set_property(SOURCE src/session/session_settings.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "VARDELO_DATASET_WEB_LINK_BASE=\"${VARDELO_DATASET_WEB_LINK_BASE}\"")

target_sources(vardelo_app PRIVATE
  src/session/connectivity.cpp src/session/connectivity.h
  src/widgets/connection_aware_widget.cpp src/widgets/connection_aware_widget.h
  src/platform/program_runner.cpp src/platform/program_runner.h
  src/models/ds_list_notifier.cpp src/models/ds_list_notifier.h
  src/models/opened_datasets.cpp src/models/opened_datasets.h
)

vardelo_app_gtest(vardelo_browser_models_tests
  SOURCES
    tests/browser_models_tests.cpp
    tests/platform_layer_tests.cpp
    tests/connection_notice_tests.cpp)

# The small controls several screens share.
target_sources(vardelo_app PRIVATE
  src/widgets/keyword_stack.h
  src/widgets/editable_text_widget.cpp src/widgets/editable_text_widget.h
  src/widgets/inline_error_message.cpp src/widgets/inline_error_message.h
  src/widgets/delayed_widget.cpp src/widgets/delayed_widget.h
  src/widgets/info_button_with_overlay.cpp src/widgets/info_button_with_overlay.h
  src/widgets/toggle_switch.cpp src/widgets/toggle_switch.h
  src/widgets/thumbnail_tile_settings.cpp src/widgets/thumbnail_tile_settings.h
)

vardelo_app_gtest(vardelo_shared_controls_tests
  SOURCES
    tests/shared_controls_tests.cpp
    tests/shared_controls_overlay_tests.cpp)
