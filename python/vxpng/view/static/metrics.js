// Timings the page keeps for the benchmark: named marks and the durations of
// the pointer handlers (the last 2000).
export const metrics = { marks: {}, handlers: [] };
window.vxviewMetrics = metrics;

export function mark(name) { metrics.marks[name] = performance.now(); }

export function timed(fn) {
  return (event) => {
    const start = performance.now();
    fn(event);
    metrics.handlers.push(performance.now() - start);
    if (metrics.handlers.length > 2000) metrics.handlers.splice(0, 1000);
  };
}
