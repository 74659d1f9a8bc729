// mlpack's dual-tree Boruvka Euclidean minimum spanning tree, called from
// bench/trees/points_trees.R as a peer to compare mst_points() with.  It uses
// the mlpack 1.0.10 headers of Debian's r-cran-rcppmlpack through their
// documented API (emst::DualTreeBoruvka); the CRAN package mlpack needs a
// newer R than the benchmark machine has.
//
// X: n x d points; returns the n - 1 edges as (from, to, distance), with
// vertices numbered from 1.  ComputeMST() reports its progress on R's
// console; the benchmark sinks it.

// [[Rcpp::depends(RcppArmadillo, RcppMLPACK, BH)]]
#include <RcppMLPACK.h>
#include <mlpack/methods/emst/dtb.hpp>

// [[Rcpp::export]]
Rcpp::NumericMatrix mlpack_emst(const arma::mat& X) {
  arma::mat data = X.t();
  mlpack::emst::DualTreeBoruvka<> dtb(data);
  arma::mat res;
  dtb.ComputeMST(res);
  Rcpp::NumericMatrix out(res.n_cols, 3);
  for (arma::uword i = 0; i < res.n_cols; ++i) {
    out(i, 0) = res(0, i) + 1;
    out(i, 1) = res(1, i) + 1;
    out(i, 2) = res(2, i);
  }
  return out;
}
