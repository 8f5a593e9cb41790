# The merged dataset and file views' refresh and synchronisation, the download road of a
# file version and the ranking updates of file versions.
target_sources(vardelo_app PRIVATE
  src/gateway/file_updater.cpp src/gateway/file_updater.h
  src/gateway/dataset_refresh.cpp src/gateway/dataset_refresh.h
)

# Merge rules on their own, then the views against a real local database and the
# loopback server with its object storage.
if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_dataset_views_tests LOOPBACK
    SOURCES
      tests/dataset_views_support.h
      tests/dataset_views_merge_tests.cpp
      tests/dataset_views_download_tests.cpp
      tests/dataset_views_sync_tests.cpp)
endif()
