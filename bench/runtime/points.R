# Benchmarks of korvane on points: tree building against k-nearest-neighbour
# search, end-to-end clustering time and memory against other methods, and
# agreement with the true labels of shape data sets (adjusted Rand index).
#
# Every measurement runs in a fresh R process (so that its peak memory,
# VmHWM, is its own) under a virtual memory limit, and is reported as
# failed when it errors or runs out of memory.
#
# Run from the package root after installing korvane:
#   Rscript bench/runtime/points.R [--quick]

args <- commandArgs(trailingOnly = TRUE)
options(width = 160)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1])),
                 "..", "common.R"))
for (p in c("korvane", "dbscan", "fastcluster", "mlbench")) {
  if (!requireNamespace(p, quietly = TRUE)) {
    stop("bench/runtime/points.R needs the package ", p, call. = FALSE)
  }
}

# ---- one measurement, in a child process ------------------------------------

methods <- list(
  mst = function(X, k, M) korvane::mst_points(X, M = M),
  knn = function(X, k, M) dbscan::kNN(X, k = M),
  korvane = function(X, k, M) korvane::korvane(X, k = k)$cluster,
  hdbscan = function(X, k, M) dbscan::hdbscan(X, minPts = 5)$cluster,
  single = function(X, k, M) {
    stats::cutree(fastcluster::hclust.vector(X, method = "single"), k = k)
  },
  kmeans = function(X, k, M) stats::kmeans(X, k, nstart = 3, iter.max = 50)$cluster
)

if (length(args) && args[1] == "--child") {
  what <- args[2]
  n <- as.numeric(args[3])
  d <- as.integer(args[4])
  M <- as.integer(args[5])
  data <- if (args[6] == "uniform") list(X = uniform(n, d), k = 2L) else shapes(n, d)
  invisible(gc())
  base <- status_mib("VmHWM")
  t <- system.time(res <- methods[[what]](data$X, data$k, M))[["elapsed"]]
  a <- if (!is.null(data$y) && what %in% c("korvane", "hdbscan", "single", "kmeans")) {
    ari(res, data$y)
  } else NA
  cat(sprintf("RESULT %.3f %.1f %.1f %.4f\n", t, status_mib("VmHWM"), base, a))
  quit(save = "no")
}

mem_limit_kb <- 14 * 1024^2

run_child <- function(what, n, d, M, data = "shapes") {
  cmd <- sprintf("ulimit -v %d; '%s' --vanilla '%s' --child %s %s %d %d %s 2>&1",
                 mem_limit_kb, file.path(R.home("bin"), "Rscript"),
                 normalizePath("bench/runtime/points.R"), what, format(n, scientific = FALSE),
                 d, M, data)
  out <- suppressWarnings(system2("bash", c("-c", shQuote(cmd)), stdout = TRUE))
  line <- grep("^RESULT", out, value = TRUE)
  if (!length(line)) {
    err <- paste(out, collapse = " ")
    why <- if (grepl("cannot allocate|bad_alloc|memory", err, ignore.case = TRUE)) {
      "failed: out of memory"
    } else paste("failed:", substr(err, 1, 60))
    return(list(time = NA, peak = NA, base = NA, ari = NA, note = why))
  }
  v <- as.numeric(strsplit(line, " ")[[1]][-1])
  list(time = v[1], peak = v[2], base = v[3], ari = v[4], note = "")
}

fmt_time <- function(r) if (is.na(r$time)) r$note else sprintf("%.2f s", r$time)
fmt_mem <- function(r) if (is.na(r$peak)) "-" else sprintf("%.0f MB (+%.0f)", r$peak, r$peak - r$base)

quick <- length(args) && args[1] == "--quick"
cat("korvane", as.character(utils::packageVersion("korvane")), "on", R.version.string,
    "|", parallel::detectCores(), "cores |", format(Sys.time(), "%Y-%m-%d %H:%M"), "\n\n")

# ---- 1. tree building against kNN -------------------------------------------

cat("== Tree building (mst_points) against dbscan::kNN(X, k = M) on the same data ==\n")
cat("Peak memory: VmHWM of the measuring process (in parentheses: growth over the\n",
    "process with its data loaded).  Data: uniform in the unit cube.\n\n", sep = "")
grid <- rbind(
  expand.grid(n = c(1e4, 1e5, 1e6), d = 2L, M = c(1L, 5L)),
  expand.grid(n = c(1e4, 1e5), d = 10L, M = c(1L, 5L))
)
if (quick) grid <- grid[grid$n <= 1e4, ]
rows <- list()
for (i in seq_len(nrow(grid))) {
  g <- grid[i, ]
  a <- run_child("mst", g$n, g$d, g$M, "uniform")
  b <- run_child("knn", g$n, g$d, g$M, "uniform")
  rows[[i]] <- data.frame(
    n = format(g$n, scientific = TRUE), d = g$d, M = g$M,
    mst_time = fmt_time(a), knn_time = fmt_time(b),
    ratio = if (is.na(a$time) || is.na(b$time)) "-" else sprintf("%.2f", a$time / b$time),
    mst_peak = fmt_mem(a), knn_peak = fmt_mem(b))
  message(paste(capture.output(print(rows[[i]], row.names = FALSE)), collapse = "\n"))
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
cat("(10-D stops at 1e5 points: at 1e6 the k-d tree needs several minutes in 10-D.)\n\n")

# ---- 2. end to end -----------------------------------------------------------

cat("== End to end: clustering time, peak memory and ARI on 2-D shapes data ==\n")
cat("(3 blobs, 2 moons, 5% noise; k = 5.  korvane() with defaults, hdbscan with\n",
    "minPts = 5, single linkage by fastcluster::hclust.vector + cutree, kmeans\n",
    "with nstart = 3.)\n\n", sep = "")
sizes <- if (quick) 1e4 else c(1e4, 2e4, 5e4)
rows <- list()
for (n in sizes) {
  for (m in c("korvane", "hdbscan", "single", "kmeans")) {
    r <- if (m == "hdbscan" && n > 3e4) {
      # its memory grows as about 8 bytes times n^2 (3.3 GB at 2e4 points
      # on this machine): some 20 GB at 5e4
      list(time = NA, peak = NA, ari = NA, note = "skipped: n x n memory")
    } else run_child(m, n, 2L, 5L, "shapes")
    rows[[length(rows) + 1]] <- data.frame(n = format(n, scientific = TRUE), method = m,
      time = fmt_time(r), peak = fmt_mem(r),
      ARI = if (is.na(r$ari)) "-" else sprintf("%.3f", r$ari))
    message(paste(capture.output(print(rows[[length(rows)]], row.names = FALSE)),
                  collapse = "\n"))
  }
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
if (!quick) {
  r <- run_child("korvane", 1e6, 2L, 5L, "shapes")
  cat(sprintf("\nkorvane() on 1e6 points of the same shapes: %s, peak %s, ARI %.3f\n",
              fmt_time(r), fmt_mem(r), r$ari))
}
cat("\n")

# ---- 3. agreement with true labels -------------------------------------------

cat("== Adjusted Rand index against the true labels (k = true number of groups) ==\n")
cat("(mlbench spirals, smiley and cassini with 5% uniform noise added, labelled 0;\n",
    "shapes as above at 2000 points; the package's korvane_shapes.)\n\n", sep = "")
sets <- labelled_sets()
peers <- list(
  "korvane" = function(X, k) korvane::korvane(X, k = k)$cluster,
  "korvane M=1" = function(X, k) korvane::korvane(X, k = k, M = 1)$cluster,
  "hdbscan" = function(X, k) dbscan::hdbscan(X, minPts = 5)$cluster,
  "single" = function(X, k) stats::cutree(fastcluster::hclust.vector(X, method = "single"), k),
  "kmeans" = function(X, k) { set.seed(1); stats::kmeans(X, k, nstart = 10)$cluster }
)
tab <- sapply(sets, function(s) sapply(peers, function(f) ari(f(s$X, s$k), s$y)))
print(round(tab, 3))
cat("\n")

# ---- 4. korvane settings ---------------------------------------------------------

cat("== korvane() settings on the labelled sets: ARI ==\n\n")
settings <- expand.grid(M = c(1, 5, 10), min_cluster_size = c(1, 10),
                        min_cluster_factor = c(0.1, 0.25, 0.5))
res <- t(apply(settings, 1, function(s) {
  sapply(sets, function(d) {
    ari(korvane::korvane(d$X, k = d$k, M = s[["M"]],
                         min_cluster_size = s[["min_cluster_size"]],
                         min_cluster_factor = s[["min_cluster_factor"]])$cluster, d$y)
  })
}))
res <- cbind(settings, round(res, 3), mean = round(rowMeans(res), 3))
print(res, row.names = FALSE)
