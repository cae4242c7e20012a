// Placeholder until the writer's parts land.
