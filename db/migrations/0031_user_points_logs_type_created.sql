-- The dashboard's points per day: spent (change type 1) and earned (change type 2) by cause,
-- told by the description. The index holds every column the two aggregates read, so a range of
-- days is summed from index entries without reading a row. One statement: applied whole or not
-- at all.
ALTER TABLE `user_points_logs`
  ADD INDEX idx_user_points_logs_type_created (change_type, created_at, description, points_change);
